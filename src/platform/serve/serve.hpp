// The loopback transport: serves the embedded interface on 127.0.0.1 and carries the bridge over
// HTTP so that an ordinary browser can drive the real core (end-to-end tests).
//
//   GET  /...              interface files (no token needed)
//   POST /__ipc/invoke     {"cmd", "args"} -> {"ok": true, "result"} | {"ok": false, "error"}
//   GET  /__ipc/events     text/event-stream, one "data: {name, payload}" line per event
//   POST /__ipc/ready      the page has loaded
//
// The /__ipc/ requests need "Authorization: Bearer <token>". Every request needs the Host header
// "127.0.0.1:<port>" and, when it has an Origin, "http://127.0.0.1:<port>"; anything else gets a
// bare 403. Calls act as the main window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/host.hpp"

namespace brivel::platform {

// 32 bytes from the system's secure random source, as lowercase hex.
std::string random_token();

class ServeServer {
 public:
  // Each open event stream holds a thread; past this many, a new one is refused with 503.
  static constexpr std::size_t kMaxEventStreams = 64;

  explicit ServeServer(host::Host& host, std::string token = random_token());
  ~ServeServer();
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  // Binds 127.0.0.1:`port`, any free port for 0, and returns the bound port. Throws
  // std::runtime_error when the port cannot be had.
  std::uint16_t bind(std::uint16_t port);
  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>/#token=<token>"
  std::string url() const;

  // Serves until stop(); false when serving could not start.
  bool listen();
  // Ends open event streams and the server, and returns once listen() has returned (or will
  // return at once when it has not begun). Safe from any thread but a request handler's, and
  // more than once.
  void stop();

  // Called (on a server thread) each time a page reports it has loaded.
  std::function<void()> on_ready;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brivel::platform
