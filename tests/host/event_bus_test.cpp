/*
 * Checks the event bus that passes named JSON events to its subscribers. The tests subscribe
 * lambdas that record what they receive, emit events and compare the records. They cover which
 * names are accepted, the delivery order with one and with several emitting threads, and listeners
 * that use the bus while being called.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/host.hpp"

namespace brivel::host {
namespace {

TEST(EventBus, NameRule) {
  for (std::string_view good : {"cas-auth-result", "a", "chat/token:1_x", "Z9"}) {
    EXPECT_TRUE(EventBus::valid_name(good)) << good;
  }
  for (std::string_view bad : {"", "with space", "dot.name", "quote'", "<script>", "é"}) {
    EXPECT_FALSE(EventBus::valid_name(bad)) << bad;
  }
  EventBus bus;
  EXPECT_THROW(bus.emit("bad name", nullptr), std::invalid_argument);
}

TEST(EventBus, EveryListenerGetsEveryEventInOrderUntilUnsubscribed) {
  EventBus bus;
  std::vector<std::string> a, b;
  int ida = bus.subscribe([&](const std::string& n, const json& p) { a.push_back(n + p.dump()); });
  bus.subscribe([&](const std::string& n, const json& p) { b.push_back(n + p.dump()); });
  bus.emit("one", 1);
  bus.emit("two", {{"k", "v"}});
  bus.unsubscribe(ida);
  bus.emit("three", nullptr);
  EXPECT_EQ(a, (std::vector<std::string>{"one1", "two{\"k\":\"v\"}"}));
  EXPECT_EQ(b, (std::vector<std::string>{"one1", "two{\"k\":\"v\"}", "threenull"}));
}

TEST(EventBus, ConcurrentEmittersDeliverTheSameOrderToEveryListener) {
  EventBus bus;
  std::vector<int> a, b;
  // The vectors have no lock, so the test relies on the bus calling listeners one at a time even
  // with four emitting threads.
  bus.subscribe([&](const std::string&, const json& p) { a.push_back(p.get<int>()); });
  bus.subscribe([&](const std::string&, const json& p) { b.push_back(p.get<int>()); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bus, t] {
      // One number carries both sender and position: event 37 of emitter 2 is 2037, split again
      // below into 2 and 37.
      for (int i = 0; i < 200; ++i) bus.emit("n", t * 1000 + i);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(a.size(), 800u);
  EXPECT_EQ(a, b);
  // Each emitter's own events stay in the order it sent them.
  std::vector<int> last(4, -1);
  for (int v : a) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST(EventBus, AListenerMayUnsubscribeItselfOrEmitWhileCalled) {
  EventBus bus;
  int id = 0, calls = 0;
  std::vector<std::string> seen;
  // `id` is captured by reference because `subscribe` returns it only after the lambda exists.
  id = bus.subscribe([&](const std::string& n, const json&) {
    ++calls;
    bus.unsubscribe(id);
  });
  bus.subscribe([&](const std::string& n, const json&) {
    seen.push_back(n);
    // This emit starts while the outer one is still delivering; a bus holding a non-recursive lock
    // during the call would hang here.
    if (n == "first") bus.emit("nested", nullptr);
  });
  bus.emit("first", nullptr);
  bus.emit("second", nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "nested", "second"}));
}

}  // namespace
}  // namespace brivel::host
