// A fresh folder for one test of the program, named after the running test: the HOME and XDG
// folders of the programs it starts live there. The test removes it in TearDown.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace brivel::testing {

inline std::filesystem::path fresh_test_home(const std::string& prefix) {
  const auto home = std::filesystem::temp_directory_path() /
                    (prefix + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

// A loopback socket bound to a port of its own, not yet listening: {descriptor, port}. The caller
// closes the descriptor.
inline std::pair<int, int> boundLoopbackSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  return {fd, port};
}

// A loopback port nobody listens on at this moment.
inline int freeLoopbackPort() {
  auto [fd, port] = boundLoopbackSocket();
  ::close(fd);
  return port;
}

}  // namespace brivel::testing
