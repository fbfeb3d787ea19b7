// A session whose fetcher plays the instance from canned answers, by function name, with
// encryption and compression switched off. Enough to drive the data service's own rules.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "pronote/session.hpp"

namespace brivel::access::testing {

// The session's fetcher hands each request to reply, which counts it, records its data and picks
// the next answer. The fetcher holds a plain pointer to this object, so the fake must outlive the
// session.
class FakePronote {
 public:
  using json = nlohmann::json;

  // Answers for `function`, used in turn; the last one repeats. A value holding "Erreur" is sent
  // as the server's failure.
  void answer(const std::string& function, std::vector<json> dataMembers) {
    // Replaces the list but not the position in it: after two answered calls, a new list of three
    // starts at its third answer.
    answers_[function] = std::move(dataMembers);
  }
  int calls(const std::string& function) const {
    auto it = calls_.find(function);
    return it == calls_.end() ? 0 : it->second;
  }
  // The list is empty for a function not yet called, so back() needs at least one request before
  // it.
  const std::vector<json>& requests(const std::string& function) { return requests_[function]; }

  std::shared_ptr<pronote::SessionHandle> session(asio::io_context& io) {
    auto s = pronote::createSessionHandle(
        io.get_executor(),
        [this](net::FetchRequest request) -> asio::awaitable<net::FetchResponse> {
          co_return reply(request);
        });
    s->information.url = "https://fake.example/pronote";
    s->information.id = 42;
    s->information.accountKind = 8;
    s->information.skipEncryption = true;
    s->information.skipCompression = true;
    s->instance.version = {2025, 1, 3};
    s->instance.blocksPerDay = 10;
    // One label per block of the day, ten in all to match blocksPerDay; entry 0 is the end of the
    // first block.
    s->instance.endings = {"09h00", "10h00", "11h00", "12h00", "13h00",
                           "14h00", "15h00", "16h00", "17h00", "18h00"};
    pronote::UserResource teacher;
    teacher.id = "T1";
    teacher.kind = 3;
    teacher.name = "M. Prof";
    s->userResource = teacher;
    return s;
  }

 private:
  net::FetchResponse reply(const net::FetchRequest& request) {
    json body = json::parse(request.content.value_or("{}"));
    const std::string function = body.value("id", "");
    ++calls_[function];
    requests_[function].push_back(body["dataSec"]);
    // A function without queued answers gets an empty object, which is a success and not an error.
    json data = json::object();
    auto it = answers_.find(function);
    if (it != answers_.end() && !it->second.empty()) {
      auto& list = it->second;
      // With two answers queued, calls one, two and three take indexes 0, 1 and 1.
      std::size_t i = std::min<std::size_t>(served_[function]++, list.size() - 1);
      data = list[i];
    }
    net::FetchResponse response;
    response.status = 200;
    // A failure sits at the top level of the body, still under status 200.
    if (data.is_object() && data.contains("Erreur"))
      response.content = json{{"Erreur", data["Erreur"]}}.dump();
    else
      response.content = json{{"dataSec", {{"data", data}}}}.dump();
    return response;
  }

  std::map<std::string, std::vector<json>> answers_;
  std::map<std::string, int> calls_;
  std::map<std::string, std::size_t> served_;
  std::map<std::string, std::vector<json>> requests_;
};

}  // namespace brivel::access::testing
