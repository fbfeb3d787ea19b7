// A throwaway self-signed certificate for 127.0.0.1, made at test time with the openssl tool, so a
// TLS server can be started that a client verifying against the system store must refuse.
#pragma once

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace brivel::testing {

inline std::unique_ptr<httplib::SSLServer> make_self_signed_server() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("brivel-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string key = (dir / "key.pem").string();
  const std::string cert = (dir / "cert.pem").string();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
      " -subj /CN=127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a cert");
  auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  fs::remove_all(dir);
  if (!server->is_valid()) throw std::runtime_error("cannot start the test TLS server");
  return server;
}

}  // namespace brivel::testing
