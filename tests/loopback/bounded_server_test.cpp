#include "loopback/bounded_server.hpp"

#include <gtest/gtest.h>
#include <asio.hpp>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brivel::loopback {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// A server with small bounds, serving "/ok" and "/hold" (which waits until released).
class BoundedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<BoundedServer>(bounds);
    server->Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    server->Post("/ok", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server->Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      ++holding;
      released.wait_for(10s);
      res.set_content("held", "text/plain");
    });
    port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    listener = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    release.set_value();
    server->stop();
    listener.join();
  }

  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    return client.Get(path);
  }

  // A raw connection, for requests no HTTP client would send.
  void wait_until_holding(int count) {
    for (int i = 0; i < 500 && holding < count; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(holding, count);
  }

  tcp::socket connect() {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return socket;
  }

  // What the server sends until it closes the connection. A connection still open after 10 s
  // fails the test: the server was meant to close it.
  static std::string read_until_closed(tcp::socket& socket) {
    timeval timeout{10, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string out;
    char buffer[4096];
    asio::error_code ec;
    for (;;) {
      const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
      if (ec) {
        EXPECT_NE(ec, asio::error::would_block) << "the server kept the connection open";
        break;
      }
      out.append(buffer, n);
    }
    return out;
  }

  // The server has neither answered nor closed the connection.
  static bool still_open(tcp::socket& socket) {
    pollfd p{socket.native_handle(), POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  Bounds bounds{.max_head_bytes = 4096,
                .max_body_bytes = 1024,
                .head_deadline = 1s,
                .request_deadline = 5s,
                .max_handlers = 8};

  std::unique_ptr<BoundedServer> server;
  int port = 0;
  std::thread listener;
  std::atomic<int> holding{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  asio::io_context io;
};

TEST_F(BoundedServerTest, ServesRequestsWithHttplibRouting) {
  auto res = get("/ok");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");
  EXPECT_EQ(get("/missing")->status, 404);
  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Post("/ok", std::string(1000, 'x'), "text/plain")->body, "1000");
  EXPECT_EQ(client.Post("/ok", std::string(1025, 'x'), "text/plain")->status, 413);
  EXPECT_EQ(get("/ok")->body, "ok");
}

// A request line or a header line that never ends is cut off at the head bound; the server
// neither keeps reading nor keeps the bytes.
TEST_F(BoundedServerTest, AHeadWithoutAnEndIsRefusedAtTheBound) {
  for (const char* start : {"GET /", "GET /ok HTTP/1.1\r\nX-A: "}) {
    tcp::socket socket = connect();
    asio::error_code ec;
    const std::string filler(64 * 1024, 'a');
    // The server closes the connection after 4 KiB: later writes fail, which is expected.
    asio::write(socket, asio::buffer(start + filler), ec);
    EXPECT_EQ(read_until_closed(socket).substr(0, 12), "HTTP/1.1 431") << start;
  }
  auto res = get("/ok");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
}

// The same server, with a head deadline no test run comes near.
class BoundedServerPatientTest : public BoundedServerTest {
 protected:
  BoundedServerPatientTest() { bounds.head_deadline = bounds.request_deadline = 120s; }
};

// Connections that send nothing, or only part of a head, hold no thread and no handler slot:
// with many more of them open than there are handlers, a request from another peer is answered
// while every one of them is still waiting.
TEST_F(BoundedServerPatientTest, IdleAndSlowConnectionsDoNotStarveOthers) {
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(connect());
  asio::write(idle.front(), asio::buffer(std::string("GET /ok HT")));
  auto res = get("/ok");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");
  for (std::size_t i = 0; i < idle.size(); ++i) EXPECT_TRUE(still_open(idle[i])) << i;
}

// ... and they are closed, without an answer, once the head deadline has passed.
TEST_F(BoundedServerTest, IdleAndSlowConnectionsAreClosedAtTheHeadDeadline) {
  const auto start = std::chrono::steady_clock::now();
  tcp::socket idle = connect();
  tcp::socket slow = connect();
  asio::write(slow, asio::buffer(std::string("GET /ok HT")));
  EXPECT_EQ(read_until_closed(slow), "");
  EXPECT_EQ(read_until_closed(idle), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, bounds.head_deadline);
}

// Long-running handlers each have their own thread; past the handler bound a request is refused
// at once instead of waiting.
TEST_F(BoundedServerTest, LongHandlersDoNotHoldUpOthersAndAreBounded) {
  std::vector<std::future<httplib::Result>> held;
  for (int i = 0; i < 7; ++i) held.push_back(std::async(std::launch::async, [this] {
    return get("/hold");
  }));
  wait_until_holding(7);
  // Read to the end of the connection: by then its handler slot is free again.
  tcp::socket plain = connect();
  asio::write(plain, asio::buffer(std::string("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n")));
  const std::string answer = read_until_closed(plain);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nok")) << answer;

  held.push_back(std::async(std::launch::async, [this] { return get("/hold"); }));
  wait_until_holding(8);
  auto refused = get("/ok");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);

  release.set_value();
  for (auto& f : held) EXPECT_EQ(f.get()->body, "held");
  release = std::promise<void>();  // TearDown sets it again
}

TEST(BoundedServer, StopBeforeListenMakesListenReturn) {
  BoundedServer server;
  ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
  server.stop();
  EXPECT_TRUE(server.listen_after_bind());
  EXPECT_FALSE(server.is_running());
}

}  // namespace
}  // namespace brivel::loopback
