// The brivel executable in --serve mode, driven the way the interface drives it: commands posted
// to /__ipc/invoke and events read from /__ipc/events, nothing else. Every answer and event text
// is kept so that a test can check afterwards that no secret ever crossed the bridge.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"

namespace brivel::testing {

class ServedProgram {
 public:
  using json = nlohmann::json;

  // Starts `brivel --serve` on a free port and opens the event stream; `started()` tells
  // whether both worked.
  ServedProgram(const std::map<std::string, std::string>& env,
                const std::vector<std::string>& unset) {
    using namespace std::chrono_literals;
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{BRIVEL_BINARY, "--serve", "--port", "0"}, env, unset);
    const std::string line = child_->read_line(30s);
    static const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
    std::smatch m;
    if (!std::regex_search(line, m, address)) {
      ADD_FAILURE() << "no address line, got `" << line << "`: " << child_->stderr_text();
      return;
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
    events_ = std::thread([this] { readEvents(); });
    // The stream says it is connected before any event: from then on none is missed.
    std::unique_lock lock(mutex_);
    started_ = changed_.wait_for(lock, 10s, [this] {
      return streamEnded_ || eventText_.find(": connected") != std::string::npos;
    }) && !streamEnded_;
    if (!started_) ADD_FAILURE() << "the event stream did not open";
  }

  ~ServedProgram() {
    // The stream ends when the program does.
    child_.reset();
    if (events_.joinable()) events_.join();
  }

  bool started() const { return started_; }

  // One command over the transport: {ok, result or error}. A transport failure is a test
  // failure and reads as {false, null}.
  std::pair<bool, json> invoke(const std::string& command, const json& args = json::object()) {
    using namespace std::chrono_literals;
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60s);
    const json body{{"cmd", command}, {"args", args}};
    auto res = client.Post("/__ipc/invoke", authorization(), body.dump(), "application/json");
    if (!res || res->status != 200) {
      ADD_FAILURE() << command << ": transport failure "
                    << (res ? std::to_string(res->status) : httplib::to_string(res.error()));
      return {false, nullptr};
    }
    remember(res->body);
    json answer = json::parse(res->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("ok")) {
      ADD_FAILURE() << command << ": not a bridge answer: " << res->body;
      return {false, nullptr};
    }
    const bool ok = answer["ok"].get<bool>();
    return {ok, answer.value(ok ? "result" : "error", json())};
  }

  // The result of a command that must succeed.
  json call(const std::string& command, const json& args = json::object()) {
    auto [ok, value] = invoke(command, args);
    if (!ok) ADD_FAILURE() << command << " " << args.dump() << " failed: " << value.dump();
    return ok ? value : json();
  }

  // The error of a command that must fail.
  json failure(const std::string& command, const json& args = json::object()) {
    auto [ok, value] = invoke(command, args);
    if (ok) ADD_FAILURE() << command << " " << args.dump() << " did not fail";
    return ok ? json() : value;
  }

  // The authentication state once the start-up reconnection has finished.
  json waitUntilLoaded() {
    for (int i = 0; i < 300; ++i) {
      json state = call("auth_state");
      if (!state.is_object() || !state.value("isLoading", false)) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "start-up reconnection never finished";
    return {};
  }

  // Waits for an event of that name whose payload satisfies `match`; null after the time-out.
  json waitForEvent(const std::string& name, const std::function<bool(const json&)>& match,
                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    json found;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& event : parsedEvents())
        if (event.value("name", "") == name && match(event["payload"])) {
          found = event;
          return true;
        }
      return streamEnded_;
    });
    return found.is_null() ? found : found["payload"];
  }

  // Ends the program as the system would at shutdown, and the event stream with it.
  int stop() {
    using namespace std::chrono_literals;
    const int status = child_->terminate(10s);
    if (events_.joinable()) events_.join();
    return status;
  }

  // Every answer body and the whole event stream read so far.
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all = answers_;
    all.push_back(eventText_);
    return all;
  }

 private:
  httplib::Headers authorization() const { return {{"Authorization", "Bearer " + token_}}; }

  void remember(const std::string& text) {
    std::lock_guard lock(mutex_);
    answers_.push_back(text);
  }

  void readEvents() {
    using namespace std::chrono_literals;
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120s);  // an idle stream sends a keep-alive comment every 15 s
    client.Get("/__ipc/events", authorization(), [this](const char* data, std::size_t size) {
      std::lock_guard lock(mutex_);
      eventText_.append(data, size);
      changed_.notify_all();
      return true;
    });
    std::lock_guard lock(mutex_);
    streamEnded_ = true;
    changed_.notify_all();
  }

  // The "data: " lines of the stream, in order (call with mutex_ held).
  std::vector<json> parsedEvents() const {
    std::vector<json> events;
    std::size_t at = 0;
    static constexpr std::string_view kLine = "\ndata: ";
    while ((at = eventText_.find(kLine, at)) != std::string::npos) {
      const std::size_t start = at + kLine.size();
      const std::size_t end = eventText_.find('\n', start);
      if (end == std::string::npos) break;
      events.push_back(json::parse(eventText_.substr(start, end - start), nullptr, false));
      at = end;
    }
    return events;
  }

  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  std::string token_;
  bool started_ = false;
  std::thread events_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string eventText_;
  bool streamEnded_ = false;
  std::vector<std::string> answers_;
};

}  // namespace brivel::testing
