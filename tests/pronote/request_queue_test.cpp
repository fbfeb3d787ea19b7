/*
 * Checks that jobs pushed on one queue run one at a time in push order, and that a session's
 * requests and its presence pings share that order. The slow server wraps the fake one with a
 * delay, so requests that did not wait would overlap and show in its counters. Each test drives
 * its own io_context by hand: the run calls move the clock on, and the log or the recorded calls
 * are read afterwards. Timings are compared with wide margins, not exact counts.
 */
#include "pronote/request_queue.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <future>

#include "pronote/presence.hpp"
#include "protocol_fake_server.hpp"

namespace brivel::pronote {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeServer;

// The timer lives in the coroutine's frame until the wait ends. It uses the awaiting coroutine's
// executor, so only that coroutine pauses while other work on the same io_context goes on.
asio::awaitable<void> sleepFor(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(RequestQueue, RunsJobsInOrderAndAFailureDoesNotBlockTheNext) {
  asio::io_context io;
  RequestQueue queue;
  std::vector<std::string> log;
  auto job = [&](std::string name, std::chrono::milliseconds delay, bool fail) {
    // A lambda coroutine reads its captures from the closure object, so the queue has to keep the
    // job alive until its coroutine has finished.
    return [&log, name, delay, fail]() -> asio::awaitable<json> {
      log.push_back(name + "+");
      co_await sleepFor(delay);
      log.push_back(name + "-");
      if (fail) throw std::runtime_error(name + " failed");
      co_return json(name);
    };
  };
  // A is the slowest and goes first: if B or C did not wait, their entries would land between "A+"
  // and "A-".
  auto a = asio::co_spawn(io, queue.push(job("A", 30ms, false)), asio::use_future);
  auto b = asio::co_spawn(io, queue.push(job("B", 0ms, true)), asio::use_future);
  auto c = asio::co_spawn(io, queue.push(job("C", 0ms, false)), asio::use_future);
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"A+", "A-", "B+", "B-", "C+", "C-"}));
  EXPECT_EQ(a.get(), "A");
  EXPECT_THROW(b.get(), std::runtime_error);
  EXPECT_EQ(c.get(), "C");
  EXPECT_FALSE(queue.busy());
}

// A server whose answers take a while, logging when each exchange starts and ends.
struct SlowServer {
  FakeServer server;
  std::vector<std::string> log;
  // Raised before the delay and lowered after it, so a maximum of 1 proves that no two exchanges
  // overlapped.
  int inFlight = 0;
  int maxInFlight = 0;
  std::chrono::milliseconds delay{40};

  SlowServer() {
    // These values must match the ones session() sets, since the server decodes requests with its
    // own copy of the state.
    server.state.id = 1;
    server.state.accountKind = 8;
    server.state.aesIV = Bytes(16, 'v');
    server.handler = [](FakeServer&, const std::string&, const json&) {
      return FakeAnswer{json{{"data", json::object()}}};
    };
  }
  net::Fetcher fetcher(std::string tag) {
    // The fetcher keeps a bare pointer to this object, so the SlowServer must outlive the sessions
    // made from it.
    return [this, tag](net::FetchRequest request) -> asio::awaitable<net::FetchResponse> {
      maxInFlight = std::max(maxInFlight, ++inFlight);
      log.push_back(tag + "+");
      co_await sleepFor(delay);
      log.push_back(tag + "-");
      --inFlight;
      // The call is recorded only after the delay, so server.calls lists exchanges in the order
      // they ended.
      co_return server.serve(std::move(request));
    };
  }
  std::shared_ptr<SessionHandle> session(asio::io_context& io, std::string tag) {
    auto s = createSessionHandle(io.get_executor(), fetcher(std::move(tag)));
    s->information.url = "https://school.example";
    s->information.id = 1;
    s->information.accountKind = 8;
    s->information.aesIV = Bytes(16, 'v');
    s->instance.version = {2024, 3, 9};
    return s;
  }
};

TEST(RequestQueue, PresencePingWaitsBehindARunningRequest) {
  asio::io_context io;
  SlowServer slow;
  auto session = slow.session(io, "x");
  auto pending = asio::co_spawn(io, send(*session, "Slow", json::object()), asio::use_future);
  // The first ping falls due while "Slow" is still waiting for its answer.
  startPresenceInterval(session, 10ms);
  // "Slow" takes 40 ms, so a ping due at 10 ms waits about 30 ms more and still has time to
  // finish.
  io.run_for(150ms);
  // Without this the pings would go on and the run() below would not return.
  clearPresenceInterval(*session);
  io.restart();
  io.run();

  ASSERT_GE(slow.server.calls.size(), 2u);
  EXPECT_EQ(slow.server.calls[0].function, "Slow");
  EXPECT_EQ(slow.server.calls[1].function, "Navigation");
  // The first request has order 1 and the next one 3, so each exchange moves the number on by two.
  EXPECT_EQ(slow.server.calls[1].order, 3);
  EXPECT_EQ(slow.maxInFlight, 1);
  EXPECT_NO_THROW(pending.get());
  EXPECT_FALSE(session->presence);
}

TEST(RequestQueue, PresenceStopsWhenCleared) {
  asio::io_context io;
  SlowServer slow;
  slow.delay = 0ms;
  auto session = slow.session(io, "x");
  startPresenceInterval(session, 5ms);
  io.run_for(40ms);
  clearPresenceInterval(*session);
  std::size_t pings = slow.server.calls.size();
  EXPECT_GE(pings, 1u);
  io.restart();
  io.run_for(40ms);
  // A ping already on its way may still land; no new one starts.
  EXPECT_LE(slow.server.calls.size(), pings + 1);
  // The context stops by itself only when no work is left, so no presence timer is still pending.
  EXPECT_TRUE(io.stopped());
}

TEST(RequestQueue, PresenceFailuresAreIgnoredAndPingsGoOn) {
  asio::io_context io;
  SlowServer slow;
  slow.delay = 0ms;
  slow.server.handler = [](FakeServer&, const std::string&, const json&) {
    // The answer is an HTML page instead of the JSON envelope; a second recorded call shows that
    // the loop outlived the failed first one.
    return FakeAnswer{{}, std::string("<html>La page a expir\xc3\xa9</html>")};
  };
  auto session = slow.session(io, "x");
  startPresenceInterval(session, 5ms);
  io.run_for(60ms);
  clearPresenceInterval(*session);
  EXPECT_GE(slow.server.calls.size(), 2u);
}

TEST(RequestQueue, TwoSessionsDoNotWaitForEachOther) {
  asio::io_context io;
  SlowServer slowA;
  slowA.delay = 80ms;
  SlowServer fastB;
  fastB.delay = 0ms;
  auto a = slowA.session(io, "A");
  auto b = fastB.session(io, "B");
  std::vector<std::string> done;
  // The handle is taken by value so the session lives until its send ends. The lambda is a named
  // local because its coroutines read `done` through it.
  auto run = [&](std::shared_ptr<SessionHandle> s, std::string tag) -> asio::awaitable<void> {
    co_await send(*s, "Call", json::object());
    done.push_back(tag);
  };
  asio::co_spawn(io, run(a, "A"), asio::detached);
  asio::co_spawn(io, run(b, "B"), asio::detached);
  io.run();
  // A starts first but needs 80 ms; a queue shared by both sessions would give A, then B.
  EXPECT_EQ(done, (std::vector<std::string>{"B", "A"}));
}

TEST(RequestQueue, DroppingTheSessionEndsItsPresence) {
  asio::io_context io;
  SlowServer slow;
  slow.delay = 0ms;
  auto session = slow.session(io, "x");
  startPresenceInterval(session, 5ms);
  // Nothing has run yet, so no ping has left. The list stays empty only if the pending presence
  // work does not keep the session alive.
  session.reset();
  io.run_for(30ms);
  EXPECT_TRUE(slow.server.calls.empty());
}

}  // namespace
}  // namespace brivel::pronote
