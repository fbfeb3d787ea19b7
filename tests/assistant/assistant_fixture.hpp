// A scripted assistant server on loopback and the program's core around it: the access layer
// signed in to the demo instance, the assistant commands, captured events and log lines.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/access_commands.hpp"
#include "access/demo_access.hpp"
#include "access/temp_dir.hpp"
#include "assistant/assistant_commands.hpp"
#include "demo/instance.hpp"
#include "demo/school.hpp"
#include "host/log.hpp"
#include "net/loopback.hpp"

namespace brivel::assistant::testing {

using json = nlohmann::json;

// One scripted exchange: what the request must hold, and how the server answers it.
struct Step {
  // Called on the server's side while the fake's mutex is held, so it must not call script(),
  // requests() or remainingSteps(): the mutex is not recursive. Left empty, the request goes
  // unchecked. A body that is not JSON arrives as a discarded value.
  std::function<void(const json& body, const httplib::Request& request)> check;
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  // Waited out before the status or body is set. A delay above the 1500 ms answerTimeout set in
  // AssistantTest makes the answer come later than the client is told to wait.
  std::chrono::milliseconds delay{0};
  // Sent as these pieces, a few milliseconds apart, instead of `body`.
  std::vector<std::string> chunks;
  // The connection is closed after the first chunk, the answer unfinished.
  bool closeEarly = false;
};

struct Recorded {
  std::string path;
  json body;
  // The text as received, kept because `body` is only a discarded value when it does not parse.
  std::string rawBody;
  httplib::Headers headers;
};

// Answers a POST to whatever path with the next scripted step, first in, first out, and records
// it. The handler and the test run on different threads, so the steps and the records are touched
// only under `mutex_`.
class FakeAssistantServer {
 public:
  FakeAssistantServer() {
    // Registered before start(), so that no request can reach a server that has no route yet.
    server_.http().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      serve(req, res);
    });
    server_.start();
  }

  std::string url() const { return server_.url(""); }
  // Adds behind the steps still waiting, so a test may extend its script halfway through.
  void script(std::vector<Step> steps) {
    std::lock_guard lock(mutex_);
    for (auto& s : steps) steps_.push_back(std::move(s));
  }
  // Hands out a copy, so the test can walk it while further requests are being recorded.
  std::vector<Recorded> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Zero at the end of a test shows that the whole script was used. The opposite, a request too
  // many, is reported by serve().
  std::size_t remainingSteps() {
    std::lock_guard lock(mutex_);
    return steps_.size();
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    Step step;
    {
      std::lock_guard lock(mutex_);
      // With exceptions turned off, a malformed body still gets recorded instead of throwing out
      // of the handler.
      json body = json::parse(req.body, nullptr, false);
      requests_.push_back({req.path, body, req.body, req.headers});
      // ADD_FAILURE marks the test as failed but does not leave the function, so a status is still
      // set and the client gets an answer rather than a hang.
      if (steps_.empty()) {
        ADD_FAILURE() << "unscripted request to " << req.path;
        res.status = 599;
        return;
      }
      step = std::move(steps_.front());
      steps_.pop_front();
      if (step.check) step.check(body, req);
    }
    // The lock is released by now: a slow answer must not hold up other requests or the test's own
    // calls.
    if (step.delay.count()) std::this_thread::sleep_for(step.delay);
    res.status = step.status;
    if (step.chunks.empty()) {
      res.set_content(step.body, step.contentType);
      return;
    }
    // httplib calls the provider after serve() has returned and `step` is gone, so the lambda
    // keeps its own hold on the pieces.
    auto chunks = std::make_shared<std::vector<std::string>>(step.chunks);
    const bool closeEarly = step.closeEarly;
    // One call sends one piece and moves `next` on: three pieces take three calls, and a fourth
    // ends the answer through done().
    res.set_chunked_content_provider(
        step.contentType, [chunks, closeEarly, next = std::size_t(0)](
                              std::size_t, httplib::DataSink& sink) mutable {
          if (next < chunks->size()) {
            const std::string& piece = (*chunks)[next++];
            sink.write(piece.data(), piece.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // False makes httplib drop the connection without the closing chunk, so the client is
            // left with the first piece only.
            if (closeEarly) return false;
            return true;
          }
          sink.done();
          return true;
        });
  }

  brivel::testing::LoopbackServer server_;
  std::mutex mutex_;
  std::deque<Step> steps_;
  std::vector<Recorded> requests_;
};

// The model's answers, in the shape both dialects share.
inline json toolCall(const std::string& id, const std::string& name, json arguments) {
  // `arguments` is placed as given: an object stays an object and a string stays a string, so a
  // test can play either form.
  return {{"id", id},
          {"type", "function"},
          {"function", {{"name", name}, {"arguments", std::move(arguments)}}}};
}
inline std::string askTools(json calls, json content = "") {
  return json{{"choices",
               json::array({{{"index", 0},
                             {"message",
                              {{"role", "assistant"},
                               {"content", std::move(content)},
                               {"tool_calls", std::move(calls)}}},
                             {"finish_reason", "tool_calls"}}})}}
      .dump();
}
inline std::string answerText(const std::string& text) {
  return json{{"choices", json::array({{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", text}}},
                                        {"finish_reason", "stop"}}})}}
      .dump();
}

// Long and regular enough that finding it in an event or a log line cannot be a coincidence.
inline const std::string kKey(64, 'a');

// Runs once for each dialect a suite is instantiated with. SetUp builds the host, then the access
// layer, then the assistant, and starts the core last; TearDown takes them apart the other way
// round.
class AssistantTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    host::set_log_level(host::LogLevel::Info);
    // Set first, so that lines logged while the contexts are built are kept too. Lines may come
    // from another thread, hence the lock.
    host::set_log_sink([this](host::LogLevel, std::string_view line) {
      std::lock_guard lock(mutex);
      logLines.emplace_back(line);
    });
    instance = &access::testing::sharedDemoInstance();
    host = std::make_unique<host::Host>();
    accessCtx = access::testing::demoAccess(*host, *instance, dir.path() / "config");
    access::register_access_commands(*host, *accessCtx);

    ServerSettings server;
    server.api = dialect();
    // The fake already listens, since its constructor started it, so its port is known here.
    server.url = fake.url();
    server.key = kKey;
    server.model = "modele-local";
    server.answerTimeout = std::chrono::milliseconds(1500);
    assistant = std::make_unique<AssistantContext>(*host, *accessCtx, server, SchoolClock{});
    register_assistant_commands(*host, *assistant);
    // Subscribed before the core starts, so that events sent during start-up are not missed.
    host->events.subscribe([this](const std::string& name, const json& payload) {
      std::lock_guard lock(mutex);
      events.push_back({name, payload});
      eventArrived.notify_all();
    });
    host->core.start();
    access::start_access(*host, *accessCtx);
  }

  void TearDown() override {
    // The core stops before the contexts its commands work on are destroyed; the host goes last
    // because both contexts were built on it.
    host->core.stop();
    assistant.reset();
    accessCtx.reset();
    host.reset();
    // The sink captures this fixture and must not outlive it. It stays until the contexts are
    // gone, so their last lines are searched for the key as well.
    host::set_log_sink({});
    host::set_log_level(std::nullopt);
    // The key reaches the server and nothing else: no event, no log line.
    for (const auto& [name, payload] : events)
      EXPECT_EQ(payload.dump().find(kKey), std::string::npos) << name;
    for (const auto& line : logLines) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  }

  // GetParam() works only in a TEST_P, so a fixture used with TEST_F has to override this.
  virtual std::string dialect() const { return GetParam(); }

  // Returns without waiting, which lets a test act while the command runs. The promise is shared
  // because the callback may come after this function has returned.
  std::future<std::pair<bool, json>> start(const std::string& command, json args) {
    auto done = std::make_shared<std::promise<std::pair<bool, json>>>();
    auto future = done->get_future();
    host->core.invoke(host->commands, "main", command, std::move(args),
                      [done](bool ok, json value) { done->set_value({ok, std::move(value)}); });
    return future;
  }
  // Blocks with no time limit until the command answers, then checks that the answer does not hold
  // the key.
  std::pair<bool, json> outcome(const std::string& command, json args = json::object()) {
    auto [ok, value] = start(command, std::move(args)).get();
    EXPECT_EQ(value.dump().find(kKey), std::string::npos) << command;
    return {ok, value};
  }
  json call(const std::string& command, json args = json::object()) {
    auto [ok, value] = outcome(command, std::move(args));
    EXPECT_TRUE(ok) << command << ": " << value.dump();
    return value;
  }
  json failure(const std::string& command, json args = json::object()) {
    auto [ok, value] = outcome(command, std::move(args));
    EXPECT_FALSE(ok) << command << ": " << value.dump();
    return value;
  }

  json signInDemo() {
    // Polls up to 300 times, 20 ms apart, so about six seconds, until the access layer has
    // finished loading.
    for (int i = 0; i < 300 && call("auth_state")["isLoading"].get<bool>(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    json state = call("signin_demo");
    EXPECT_TRUE(state["isAuthenticated"].get<bool>());
    return state;
  }

  // Waits for the next event of that name after the `seen` first ones.
  json waitForEvent(const std::string& name, std::size_t seen = 0) {
    // Scans from the first event on every wake-up, so one that came before the call counts too.
    // With `seen` = 1 the first match is passed over and the second returned. After ten seconds
    // the result is a null json, and the caller's own expectations must catch it.
    std::unique_lock lock(mutex);
    json found;
    eventArrived.wait_for(lock, std::chrono::seconds(10), [&] {
      std::size_t n = 0;
      for (const auto& [event, payload] : events) {
        if (event == name && n++ == seen) {
          found = payload;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<json> eventsNamed(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (const auto& [event, payload] : events)
      if (event == name) out.push_back(payload);
    return out;
  }

  // The first group of kind 1, or an empty name when the school has none.
  std::string realClassName() const {
    std::lock_guard lock(instance->school()->mutex);
    for (const auto& g : instance->school()->groups)
      if (g.kind == 1) return g.name;
    return {};
  }

  demo::DemoInstance* instance = nullptr;
  FakeAssistantServer fake;
  access::testing::TempDir dir;
  std::unique_ptr<host::Host> host;
  std::unique_ptr<access::AccessContext> accessCtx;
  std::unique_ptr<AssistantContext> assistant;
  // Guards `events` and `logLines`, which the core's callbacks fill while the test reads them.
  std::mutex mutex;
  std::condition_variable eventArrived;
  std::vector<std::pair<std::string, json>> events;
  std::vector<std::string> logLines;
};

}  // namespace brivel::assistant::testing
