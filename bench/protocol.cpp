// Cost of one framed exchange (`send` through the queue, with compression, encryption and answer
// decoding) against the bare zlib and OpenSSL calls on the same bytes, for payloads of 1 KB,
// 20 KB and 200 KB. The fetcher answers at once, so only the client's own work is measured.
// Prints, per size, the time per exchange, the bare time and their ratio.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pronote/framing.hpp"
#include "pronote/session.hpp"

using namespace brivel::pronote;
using Timer = std::chrono::steady_clock;

namespace {

// A payload whose JSON text is about `bytes` long, shaped like a list answer.
json payloadOfSize(std::size_t bytes) {
  json items = json::array();
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    json item = {{"N", std::to_string(100000 + i)},
                 {"L", "El\xc3\xa8ve num\xc3\xa9ro " + std::to_string(i)},
                 {"G", 4}};
    size += item.dump().size() + 1;
    items.push_back(std::move(item));
  }
  return json{{"data", {{"liste", {{"_T", 24}, {"V", items}}}}}};
}

SessionInformation information() {
  SessionInformation info;
  info.url = "https://school.example/pronote";
  info.id = 1234;
  info.accountKind = 8;
  info.aesIV = randomBytes(16);
  info.aesKey = randomBytes(24);
  return info;
}

template <typename F>
double nanosPerCall(int iterations, F&& f) {
  auto start = Timer::now();
  for (int i = 0; i < iterations; ++i) f();
  return std::chrono::duration<double, std::nano>(Timer::now() - start).count() / iterations;
}

volatile std::size_t sink = 0;

}  // namespace

int main() {
  std::printf("%-8s %14s %14s %8s\n", "payload", "send ns", "bare ns", "ratio");
  for (std::size_t bytes : {1024u, 20u * 1024u, 200u * 1024u}) {
    const int iterations = bytes >= 200 * 1024 ? 40 : bytes >= 20 * 1024 ? 400 : 4000;
    json payload = payloadOfSize(bytes);
    SessionInformation info = information();
    json answerBody = {{"nom", "Liste"},
                       {"session", info.id},
                       {"donneesSec", encodeResponsePayload(info, payload)}};
    const std::string answerText = answerBody.dump();

    asio::io_context io;
    auto session = createSessionHandle(
        io.get_executor(),
        [&](brivel::net::FetchRequest request) -> asio::awaitable<brivel::net::FetchResponse> {
          sink = sink + request.content->size();
          co_return brivel::net::FetchResponse{200, answerText, {}};
        });
    session->information = info;
    session->information.order = 2;  // past the first request, as in a signed-in session
    session->instance.version = {2024, 3, 9};

    // Callers hand their payload over; the copies are made before the clock starts.
    std::vector<json> payloads(iterations, payload);
    auto sendAll = [&]() -> asio::awaitable<void> {
      for (int i = 0; i < iterations; ++i) {
        json answer = co_await send(*session, "Liste", std::move(payloads[i]));
        sink = sink + answer.size();
      }
    };
    auto start = Timer::now();
    auto done = asio::co_spawn(io, sendAll(), asio::use_future);
    io.run();
    done.get();
    double sendNs =
        std::chrono::duration<double, std::nano>(Timer::now() - start).count() / iterations;

    // The same zlib and OpenSSL calls on the same bytes, with no framing around them.
    const std::string text = payload.dump();
    const std::string hexText = toHex(text);
    const std::string cipherHex = answerBody["donneesSec"].get<std::string>();
    double bareNs = nanosPerCall(iterations, [&] {
      Bytes packed = deflateRaw(hexText, 6);
      std::string requestCipher = encryptAES(packed, info.aesKey, info.aesIV);
      Bytes answerPacked = decryptAES(cipherHex, info.aesKey, info.aesIV);
      Bytes answerText = inflateRaw(answerPacked);
      sink = sink + requestCipher.size() + answerText.size();
    });
    std::printf("%-8s %14.0f %14.0f %8.2f\n", (std::to_string(bytes / 1024) + " KB").c_str(),
                sendNs, bareNs, sendNs / bareNs);
  }
  return 0;
}
