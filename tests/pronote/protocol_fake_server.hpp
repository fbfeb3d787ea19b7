// A fake Pronote instance for the protocol tests: a Fetcher that plays the server side of the
// exchange with the real framing and crypto, so a fault on either side shows as a failed decode.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/fetcher.hpp"
#include "pronote/framing.hpp"
#include "pronote/session.hpp"

namespace brivel::pronote::testing {

using nlohmann::json;

// What the server answers to one function call.
struct FakeAnswer {
  json payload;                    // encoded as the answer's secureData
  std::optional<std::string> raw;  // sent verbatim instead, when set
  std::optional<Bytes> newKey;     // session key from the next exchange on
};

struct RecordedCall {
  std::string url;
  std::string function;
  long long order = 0;  // decoded from the request's order number
  json payload;         // decoded request payload
  json envelope;        // the request body as sent
};

struct RecordedPage {
  std::string url;
  net::HeaderPairs headers;
  std::string redirect;
};

class FakeServer {
 public:
  // The server's mirror of the session: keys, flags, version.
  SessionInformation state;
  Version version{2024, 3, 9};
  std::string page;  // HTML served for any address that is not a function call
  std::function<FakeAnswer(FakeServer&, const std::string& function, const json& payload)> handler;
  std::vector<RecordedCall> calls;
  std::vector<RecordedPage> pages;
  bool failTransport = false;

  net::Fetcher fetcher() {
    return [this](net::FetchRequest request) -> asio::awaitable<net::FetchResponse> {
      co_return serve(std::move(request));
    };
  }

  net::FetchResponse serve(net::FetchRequest request) {
    if (failTransport) throw std::runtime_error("connection refused");
    if (request.url.find("/appelfonction/") == std::string::npos) {
      pages.push_back({request.url, request.headers, request.redirect});
      return net::FetchResponse{200, page, {}};
    }
    PropertyNames names = propertyNamesFor(version);
    json envelope = json::parse(request.content.value());
    RecordedCall call;
    call.url = request.url;
    call.envelope = envelope;
    call.function = envelope.at(names.requestId).get<std::string>();
    // Only the first request uses the zero IV; the cipher text of "1" tells it apart.
    bool first = envelope.at(names.orderNumber) == orderNumberFor(state, 1);
    call.order = decodeOrderNumber(state, envelope.at(names.orderNumber).get<std::string>(), first);
    call.payload = decodeRequestPayload(state, envelope.at(names.secureData), first);
    calls.push_back(call);
    FakeAnswer answer = handler ? handler(*this, call.function, call.payload) : FakeAnswer{};
    std::string body;
    if (answer.raw) {
      body = *answer.raw;
    } else {
      json out = json::object();
      out[names.session] = state.id;
      out[names.requestId] = call.function;
      out[names.secureData] = encodeResponsePayload(state, answer.payload);
      body = out.dump();
    }
    if (answer.newKey) state.aesKey = *answer.newKey;
    return net::FetchResponse{200, body, {}};
  }
};

// Runs a coroutine to completion on `io` and returns its result (or rethrows).
template <typename T>
T runSync(asio::io_context& io, asio::awaitable<T> work) {
  auto future = asio::co_spawn(io, std::move(work), asio::use_future);
  io.restart();
  io.run();
  return future.get();
}

}  // namespace brivel::pronote::testing
