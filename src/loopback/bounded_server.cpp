#include "loopback/bounded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace brivel::loopback {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
}

// poll() for `events` on one descriptor; the revents, or 0 on time-out or failure.
short wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return p.revents;
    if (rc == 0 || errno != EINTR) return 0;
  }
}

void peer_address(int fd, bool remote, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int rc = remote ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0 || address.ss_family != AF_INET) return;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(v4->sin_port);
}

// One accepted connection as httplib reads and writes it: first the bytes already read with the
// head, then the socket, with no read past the request's deadline and no write that stalls.
class PeerStream final : public httplib::Stream {
 public:
  PeerStream(int fd, std::string already_read, const Bounds& bounds, Clock::time_point deadline)
      : fd_(fd), buffer_(std::move(already_read)), bounds_(bounds), deadline_(deadline) {}

  bool is_readable() const override {
    return position_ < buffer_.size() || (wait_for(fd_, POLLIN, millis_until(deadline_)) != 0);
  }

  // False as soon as the peer has gone, so a long-lived answer notices a closed client.
  bool is_writable() const override {
    const short revents = wait_for(fd_, POLLOUT | POLLRDHUP,
                                   static_cast<int>(bounds_.write_timeout.count()));
    return (revents & POLLOUT) && !(revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  ssize_t read(char* ptr, size_t size) override {
    if (position_ == buffer_.size()) {
      const ssize_t got = refill();
      if (got <= 0) return got;
    }
    const std::size_t n = std::min(size, buffer_.size() - position_);
    std::memcpy(ptr, buffer_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          (wait_for(fd_, POLLOUT, static_cast<int>(bounds_.write_timeout.count())) & POLLOUT)) {
        continue;
      }
      return -1;
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    peer_address(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    peer_address(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t refill() {
    for (;;) {
      const int wait = millis_until(deadline_);
      if (wait == 0 || !(wait_for(fd_, POLLIN, wait) & (POLLIN | POLLHUP | POLLERR))) return -1;
      std::array<char, 16 * 1024> chunk;
      const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return n;
      buffer_.assign(chunk.data(), static_cast<std::size_t>(n));
      position_ = 0;
      return n;
    }
  }

  int fd_;
  std::string buffer_;
  std::size_t position_ = 0;
  const Bounds& bounds_;
  Clock::time_point deadline_;
};

// A refusal sent from the reading thread: tiny, so one non-blocking send is enough.
void refuse(int fd, std::string_view status_line) {
  const std::string answer =
      "HTTP/1.1 " + std::string(status_line) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The end of the head: the first empty line ("\r\n\r\n", or a bare "\n\n").
std::size_t head_end(std::string_view data) {
  const std::size_t crlf = data.find("\r\n\r\n");
  const std::size_t lf = data.find("\n\n");
  const std::size_t a = crlf == std::string_view::npos ? crlf : crlf + 4;
  const std::size_t b = lf == std::string_view::npos ? lf : lf + 2;
  return std::min(a, b);
}

}  // namespace

struct BoundedServer::Impl : std::enable_shared_from_this<Impl> {
  // A connection whose head is still arriving.
  struct Pending {
    Pending(tcp::socket s, asio::io_context& io) : socket(std::move(s)), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::string head;
    std::array<char, 4096> chunk;
    bool refused = false;
    Clock::time_point accepted = Clock::now();
  };

  Impl(BoundedServer& o, Bounds b) : owner(o), bounds(b), acceptor(io) {}

  BoundedServer& owner;
  const Bounds bounds;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::set<std::shared_ptr<Pending>> pending;  // touched on the reading thread only

  std::mutex mutex;
  std::condition_variable handlers_done;
  std::size_t handlers = 0;
  bool stopped = false;
  bool running = false;

  void accept_next() {
    acceptor.async_accept([self = shared_from_this()](asio::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec != asio::error::operation_aborted && self->acceptor.is_open()) self->accept_next();
        return;
      }
      auto connection = std::make_shared<Pending>(std::move(socket), self->io);
      self->pending.insert(connection);
      connection->timer.expires_after(self->bounds.head_deadline);
      connection->timer.async_wait([self, weak = std::weak_ptr(connection)](asio::error_code e) {
        if (auto c = weak.lock(); c && !e) self->drop(c);
      });
      self->read_head(connection);
      self->accept_next();
    });
  }

  void drop(const std::shared_ptr<Pending>& connection) {
    asio::error_code ignored;
    connection->timer.cancel();
    connection->socket.close(ignored);
    pending.erase(connection);
  }

  void read_head(std::shared_ptr<Pending> connection) {
    auto& c = *connection;
    c.socket.async_read_some(
        asio::buffer(c.chunk),
        [self = shared_from_this(), connection](asio::error_code ec, std::size_t n) {
          if (ec) {
            self->drop(connection);
            return;
          }
          if (connection->refused) {
            // Lingering close: what the peer still sends is read and thrown away until it stops
            // or the deadline passes, so that it reads the refusal instead of a reset.
            self->read_head(connection);
            return;
          }
          connection->head.append(connection->chunk.data(), n);
          const std::size_t end = head_end(connection->head);
          if (end == std::string::npos && connection->head.size() <= self->bounds.max_head_bytes) {
            self->read_head(connection);
          } else if (end == std::string::npos || end > self->bounds.max_head_bytes) {
            refuse(connection->socket.native_handle(), "431 Request Header Fields Too Large");
            connection->refused = true;
            connection->head = std::string();
            asio::error_code ignored;
            connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
            self->read_head(connection);
          } else {
            self->hand_over(connection);
          }
        });
  }

  // The head is complete: a thread of its own reads the rest and answers.
  void hand_over(const std::shared_ptr<Pending>& connection) {
    connection->timer.cancel();
    pending.erase(connection);
    asio::error_code ec;
    const int fd = connection->socket.release(ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex);
      if (handlers >= bounds.max_handlers || stopped) {
        refuse(fd, "503 Service Unavailable");
        ::close(fd);
        return;
      }
      ++handlers;
    }
    std::thread([self = shared_from_this(), fd, head = std::move(connection->head),
                 deadline = connection->accepted + bounds.request_deadline]() mutable {
      self->serve(fd, std::move(head), deadline);
    }).detach();
  }

  void serve(int fd, std::string head, Clock::time_point deadline) {
    {
      PeerStream stream(fd, std::move(head), bounds, deadline);
      owner.handle(stream);
    }
    // The slot is given back before the peer sees the connection end, so a peer that asks again
    // once its answer is complete is never refused for its own finished request.
    {
      std::lock_guard lock(mutex);
      if (--handlers == 0) handlers_done.notify_all();
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  void close_all() {
    asio::error_code ignored;
    acceptor.close(ignored);
    for (const auto& connection : std::set(pending)) drop(connection);
  }
};

BoundedServer::BoundedServer(Bounds bounds) : impl_(std::make_shared<Impl>(*this, bounds)) {
  set_payload_max_length(bounds.max_body_bytes);
}

BoundedServer::~BoundedServer() {
  stop();
  // Handlers refer to this object (routing): none may outlive it.
  std::unique_lock lock(impl_->mutex);
  impl_->handlers_done.wait(lock, [&] { return impl_->handlers == 0; });
}

bool BoundedServer::bind_to_port(const std::string& host, int port, int) {
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(host, ec), static_cast<unsigned short>(port));
  if (ec) return false;
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    asio::error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  return true;
}

int BoundedServer::bind_to_any_port(const std::string& host, int socket_flags) {
  if (!bind_to_port(host, 0, socket_flags)) return -1;
  return impl_->acceptor.local_endpoint().port();
}

bool BoundedServer::listen_after_bind() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return true;
    if (!impl_->acceptor.is_open()) return false;
    impl_->running = true;
  }
  // httplib ends a streamed answer once its listening socket is invalid: while serving, it holds
  // the acceptor's.
  svr_sock_ = impl_->acceptor.native_handle();
  impl_->accept_next();
  impl_->io.run();
  std::unique_lock lock(impl_->mutex);
  impl_->handlers_done.wait(lock, [&] { return impl_->handlers == 0; });
  impl_->running = false;
  return true;
}

bool BoundedServer::is_running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running && !impl_->stopped;
}

void BoundedServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  svr_sock_ = INVALID_SOCKET;  // ends streamed answers
  // The reading thread owns the acceptor and the pending connections: it closes them, after which
  // its loop has no work left and run() returns.
  asio::post(impl_->io, [impl = impl_] { impl->close_all(); });
}

void BoundedServer::handle(httplib::Stream& stream) {
  bool connection_closed = false;
  process_request(stream, true, connection_closed, [](httplib::Request&) {});
}

}  // namespace brivel::loopback
