// An HTTP server for the loopback interface that bounds what any peer can make it hold, with
// cpp-httplib's routing and handlers. httplib alone reads a request line or header line for as
// long as bytes keep coming (without an end, it grows without bound) and serves from a fixed pool
// of threads that idle connections and long-lived answers (event streams) use up.
//
// Here one thread reads request heads asynchronously, each under a size bound and a deadline, so
// an idle or slow connection holds a socket and a small buffer but no thread. A complete head
// goes to a thread of its own, which reads the body under its own bound and runs the handler
// through httplib, so a long-lived answer never delays another request. One request per
// connection ("Connection: close").
//
// Use it as an httplib::Server: register handlers, then bind_to_port / bind_to_any_port,
// listen_after_bind, stop. Only these calls are this class's own; httplib's listen loop, thread
// pool (new_task_queue) and keep-alive settings are not used.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace brivel::loopback {

struct Bounds {
  // Request line and header lines together, blank line included.
  std::size_t max_head_bytes = 64 * 1024;
  // Request body (a larger one is answered 413 before it is read).
  std::size_t max_body_bytes = std::size_t(64) << 20;
  // From the connection until the head has arrived, and until the whole request has arrived.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds request_deadline{60'000};
  // A write that cannot proceed for this long ends the connection.
  std::chrono::milliseconds write_timeout{10'000};
  // Requests being handled at once; more are answered 503 at once.
  std::size_t max_handlers = 256;
};

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(Bounds bounds = {});
  ~BoundedServer() override;
  BoundedServer(const BoundedServer&) = delete;
  BoundedServer& operator=(const BoundedServer&) = delete;

  // As httplib's: the bound port or -1; true when bound.
  int bind_to_any_port(const std::string& host, int socket_flags = 0);
  bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
  // Serves until stop(), then waits for the requests being handled; false when not bound.
  bool listen_after_bind();
  bool is_running() const;
  // Stops accepting and reading heads; listen_after_bind() returns once running handlers end.
  // Safe from any thread but a handler's; a stop before listen_after_bind() makes it return at
  // once.
  void stop();

 private:
  // Runs one request read from `stream` through httplib's parsing, routing and handlers.
  void handle(httplib::Stream& stream);

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace brivel::loopback
