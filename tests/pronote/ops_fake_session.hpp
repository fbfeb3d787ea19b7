// A session whose exchanges travel in the clear (no compression, no encryption) to a scripted
// instance, so operation tests can read what was sent and choose what comes back.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pronote/session.hpp"
#include "pronote/values.hpp"

namespace brivel::pronote::testing {

using nlohmann::json;

inline json loadOpsFixture(const std::string& name) {
  std::ifstream in(std::string(BRIVEL_FIXTURES) + "/pronote/ops/" + name);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return json::parse(in);
}

struct SentCall {
  std::string function;
  json payload;
};

class FakeInstance {
 public:
  // Answers one call: the data member of the answer, or throws to make the exchange fail.
  using Handler = std::function<json(const SentCall& call)>;

  FakeInstance() {
    session_ = createSessionHandle(io_.get_executor(), [this](net::FetchRequest request) {
      return fetch(std::move(request));
    });
    auto& info = session_->information;
    info.url = "https://school.example/pronote";
    info.id = 42;
    info.accountKind = 8;
    info.skipEncryption = true;
    info.skipCompression = true;
    session_->instance.version = {2024, 3, 9};
    UserResource teacher;
    teacher.id = "T1";
    teacher.kind = 3;
    teacher.name = "M. Martin";
    session_->userResource = teacher;
  }

  SessionHandle& session() { return *session_; }
  std::vector<SentCall>& calls() { return calls_; }
  // Calls other than the tab announcements.
  std::vector<SentCall> pageCalls() const {
    std::vector<SentCall> out;
    for (const auto& c : calls_)
      if (c.function != "Navigation") out.push_back(c);
    return out;
  }
  void onCall(Handler handler) { handler_ = std::move(handler); }
  // Every call answers `data`.
  void answerAll(json data) {
    handler_ = [data](const SentCall&) { return data; };
  }
  // Raw answer text in place of a framed one (e.g. an error page).
  void answerRaw(std::function<std::optional<std::string>(const SentCall&)> raw) {
    raw_ = std::move(raw);
  }

  template <class T>
  T run(asio::awaitable<T> operation) {
    auto future = asio::co_spawn(io_, std::move(operation), asio::use_future);
    io_.restart();
    io_.run();
    return future.get();
  }

 private:
  asio::awaitable<net::FetchResponse> fetch(net::FetchRequest request) {
    const PropertyNames names = propertyNames(*session_);
    const json envelope = json::parse(request.content.value_or("{}"));
    SentCall call{envelope.at(names.requestId).get<std::string>(), envelope.at(names.secureData)};
    calls_.push_back(call);
    if (raw_) {
      if (auto text = raw_(call)) co_return net::FetchResponse{200, *text, {}};
    }
    json data = handler_ ? handler_(call) : json::object();
    json payload = json::object();
    payload[names.data] = std::move(data);
    co_return net::FetchResponse{200, json{{names.secureData, payload}}.dump(), {}};
  }

  asio::io_context io_;
  std::shared_ptr<SessionHandle> session_;
  std::vector<SentCall> calls_;
  Handler handler_;
  std::function<std::optional<std::string>(const SentCall&)> raw_;
};

}  // namespace brivel::pronote::testing
