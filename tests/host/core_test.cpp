/*
 * Checks the object that runs commands on a thread of its own. The fixture registers three
 * commands, starts the core and learns its thread id from a first call; each fixture test then
 * invokes commands and waits for the outcome. Blocking work goes to worker threads, after which
 * the coroutine continues on the core thread. The last test stops a core while a command is still
 * waiting.
 */
#include <gtest/gtest.h>

#include <future>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "host/blocking.hpp"
#include "host/host.hpp"

namespace brivel::host {
namespace {

struct Outcome {
  bool ok;
  json value;
  // The thread that ran the completion callback, recorded inside that callback.
  std::thread::id done_thread;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto on_core = [](json args, CallContext ctx) -> asio::awaitable<json> {
      // A thread id has no JSON form, so its hash is sent and compared instead.
      co_return json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    };
    table.add({"where", {}, {std::string(kMainWindow)}, on_core});
    table.add({"plain_failure", {}, {std::string(kMainWindow)},
               [](json args, CallContext ctx) -> asio::awaitable<json> {
                 throw std::runtime_error("disk full");
                 co_return nullptr;
               }});
    table.add({"offload", {}, {std::string(kMainWindow)},
               [this](json args, CallContext ctx) -> asio::awaitable<json> {
                 // The first call brings a value back from the worker and the second returns
                 // nothing, so both kinds of work are covered. The thread check comes after both
                 // and shows where the coroutine resumes.
                 auto worker = co_await run_blocking(core.workers(),
                                                     [] { return std::this_thread::get_id(); });
                 co_await run_blocking(core.workers(), [] {});
                 bool back_on_core = std::this_thread::get_id() == core_thread;
                 co_return json{{"worker_differs", worker != core_thread},
                                {"back_on_core", back_on_core}};
               }});
    // The table is filled before this point, because the core uses it from another thread once
    // commands are invoked.
    core.start();
    core_thread = invoke_sync("where").done_thread;
  }

  // Blocks the calling thread until the completion callback fills the promise. It must not be
  // called on the core thread, which would then wait for itself.
  Outcome invoke_sync(const std::string& command, std::string window = "main") {
    std::promise<Outcome> p;
    core.invoke(table, std::move(window), command, json::object(), [&](bool ok, json v) {
      p.set_value({ok, std::move(v), std::this_thread::get_id()});
    });
    return p.get_future().get();
  }

  // Declared before `core` and therefore destroyed after it, so the commands are still there while
  // the core shuts down.
  CommandTable table;
  Core core;
  std::thread::id core_thread;
};

TEST_F(CoreTest, CommandsAndTheirCompletionRunOnTheCoreThread) {
  auto out = invoke_sync("where");
  ASSERT_TRUE(out.ok);
  EXPECT_NE(core_thread, std::this_thread::get_id());
  EXPECT_EQ(out.done_thread, core_thread);
  EXPECT_EQ(out.value.get<std::size_t>(), std::hash<std::thread::id>{}(core_thread));
}

TEST_F(CoreTest, FailuresArriveAsTheirValue) {
  struct Case {
    std::string command, window;
    json expected;
  };
  for (const auto& c : std::vector<Case>{
           {"plain_failure", "main", "disk full"},
           {"nope", "main", "unknown command `nope`"},
           {"where", "cas-login", "where: not allowed from window `cas-login`"},
       }) {
    auto out = invoke_sync(c.command, c.window);
    EXPECT_FALSE(out.ok) << c.command;
    EXPECT_EQ(out.value, c.expected);
    EXPECT_EQ(out.done_thread, core_thread);
  }
}

TEST_F(CoreTest, BlockingWorkRunsOnAWorkerAndResumesOnTheCore) {
  auto out = invoke_sync("offload");
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value, (json{{"worker_differs", true}, {"back_on_core", true}}));
}

TEST(Core, StopsWithWorkStillPending) {
  Core core;
  CommandTable table;
  table.add({"forever", {}, {std::string(kMainWindow)},
             [&core](json args, CallContext ctx) -> asio::awaitable<json> {
               // The timer belongs to the core's own context, so the command is suspended rather
               // than blocking the thread when `stop` is called.
               asio::steady_timer t(core.context(), std::chrono::hours(1));
               co_await t.async_wait(asio::use_awaitable);
               co_return nullptr;
             }});
  core.start();
  core.invoke(table, "main", "forever", json::object(), [](bool, json) {});
  core.stop();  // must return rather than wait an hour
}

}  // namespace
}  // namespace brivel::host
