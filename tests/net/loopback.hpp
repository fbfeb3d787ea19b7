// Test scaffolding for HTTP code: loopback servers started by the test itself and a way to run a
// coroutine to completion. Servers bind 127.0.0.1 on a free port only.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivel::testing {

// A proxy set in the environment (as on some CI machines) must not carry loopback traffic.
inline void clear_proxy_environment() {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  setenv("NO_PROXY", "*", 1);
  setenv("no_proxy", "*", 1);
}

template <typename T>
T run_sync(asio::awaitable<T> task) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return result.get();
}

// An httplib server (plain or TLS) listening on 127.0.0.1 for the lifetime of the object.
class LoopbackServer {
 public:
  explicit LoopbackServer(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    clear_proxy_environment();
  }
  ~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server& http() { return *server_; }

  // Call after registering handlers. The socket listens as soon as this returns.
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it before anyone may stop us.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A suite sharing one loopback server; `Derived::routes(httplib::Server&)` registers its handlers.
template <typename Derived>
class SharedServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new LoopbackServer();
    Derived::routes(server_->http());
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string url(const std::string& path) { return server_->url(path); }

  static inline LoopbackServer* server_ = nullptr;
};

// A loopback port on which nothing listens.
inline int unused_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io,
                                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

// A raw TCP server that answers every connection with the same bytes, for answers an HTTP
// library would not produce (interleaved header names, truncated bodies, a connection dropped
// before any answer), and that keeps each raw request for wire-level checks. With `hold_open`
// it sends the answer (possibly nothing, or an answer's beginning) and then goes silent with the
// connection left open, as a dead or stuck peer does.
class CannedServer {
 public:
  explicit CannedServer(std::string answer, bool hold_open = false)
      : answer_(std::move(answer)),
        hold_open_(hold_open),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    clear_proxy_environment();
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    stopping_ = true;
    // Wake the blocking accept with a connection of our own.
    asio::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      asio::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      std::string request = read_request(socket);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      asio::write(socket, asio::buffer(answer_), ec);
      if (hold_open_) {
        held_.push_back(std::move(socket));
      } else {
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      }
    }
  }

  // Header block plus as many body bytes as content-length announces.
  static std::string read_request(asio::ip::tcp::socket& socket) {
    std::string data;
    asio::error_code ec;
    asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", ec);
    if (ec) return data;
    const std::size_t end = data.find("\r\n\r\n") + 4;
    std::size_t length = 0;
    std::string lower = data.substr(0, end);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(lower.substr(at + 17));
    }
    if (data.size() < end + length) {
      asio::read(socket, asio::dynamic_buffer(data),
                 asio::transfer_exactly(end + length - data.size()), ec);
    }
    return data;
  }

  std::string answer_;
  bool hold_open_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<asio::ip::tcp::socket> held_;
};

}  // namespace brivel::testing
