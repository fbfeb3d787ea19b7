// The HTTP seam between the Pronote client and the network. The protocol code only ever sees a
// Fetcher; the native fetcher (over raw_fetch) and the cookie fetcher implement it, and tests
// substitute a fake that plays the server side.
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivel::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Header pairs exactly as the server sent them (names in lower case, arrival order).
class HeaderList {
 public:
  HeaderList() = default;
  explicit HeaderList(HeaderPairs pairs) : pairs_(std::move(pairs)) {}

  // All values whose name matches without regard to case, joined with ", "; none when absent.
  std::optional<std::string> get(std::string_view name) const;
  // Every "set-cookie" value, in order, one entry per header line.
  std::vector<std::string> getSetCookie() const;
  const HeaderPairs& pairs() const { return pairs_; }

 private:
  HeaderPairs pairs_;
};

struct FetchRequest {
  std::string url;
  std::string method = "GET";
  // Name -> value in the order given; names may be in any case.
  HeaderPairs headers;
  std::optional<std::string> content;
  // "manual" leaves redirects to the caller; empty lets the transport follow them.
  std::string redirect;
};

struct FetchResponse {
  int status = 0;
  std::string content;
  HeaderList headers;
};

using Fetcher = std::function<asio::awaitable<FetchResponse>(FetchRequest)>;

}  // namespace brivel::net
