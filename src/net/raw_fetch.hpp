// raw_fetch: one HTTP request outside the web view's rules. The caller picks how many redirects
// are followed and sees the status, every header line of the final answer and the decoded body;
// cookies are the caller's business (the host keeps none).
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/fetcher.hpp"

namespace brivel::net {

struct RawFetchRequest {
  std::string url;
  // "POST" selects POST; anything else, or nothing, selects GET.
  std::optional<std::string> method;
  // Sent in this order; a name may repeat.
  std::optional<HeaderPairs> headers;
  // Sent whenever given, whatever the method.
  std::optional<std::string> body;
  // None: follow up to 10 redirects; 0: return a 3xx as it came; n: follow up to n.
  std::optional<std::uint32_t> maxRedirections;
};

struct RawFetchResponse {
  int status = 0;
  // Final answer only; names in lower case, lines of one name grouped in arrival order.
  HeaderPairs headers;
  std::string body;
};

// A failed call; what() is the exact text the caller sees ("error sending request for url (...)").
class FetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answer body passed TransferLimits::max_body_bytes and was dropped.
class AnswerTooLargeError : public FetchError {
 public:
  using FetchError::FetchError;
};

// How long a stalled transfer is kept and how much of an answer is held. The defaults are the
// program's; tests shorten the stall window.
struct TransferLimits {
  // A transfer slower than 1 byte/s for this long is abandoned as a network failure.
  long stall_seconds = 60;
  // An answer body larger than this fails the call instead of being held.
  std::size_t max_body_bytes = std::size_t(256) << 20;
};
TransferLimits& transfer_limits();

// Resumes on the caller's executor; the transfer itself runs on the network thread. HTTP error
// statuses are ordinary results; network, redirect and request-building failures throw FetchError.
asio::awaitable<RawFetchResponse> raw_fetch(RawFetchRequest request);

// JSON shapes of the command: headers as [[name, value], ...]; absent optionals are left out.
void to_json(nlohmann::json& j, const RawFetchRequest& request);
void from_json(const nlohmann::json& j, RawFetchRequest& request);
void to_json(nlohmann::json& j, const RawFetchResponse& response);
void from_json(const nlohmann::json& j, RawFetchResponse& response);

}  // namespace brivel::net
