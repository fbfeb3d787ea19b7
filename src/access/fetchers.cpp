/*
 * Builds the HTTP functions through which a Pronote session talks to the server. The inner one
 * translates a request for raw_fetch and turns its answer back. The outer one wraps it in a loop
 * that sends the jar's cookies, stores those of each answer and follows redirects by hand. The two
 * depend on the "manual" redirect mode: it makes raw_fetch stop at each redirect, so the loop gets
 * to see its cookies.
 */
#include "access/fetchers.hpp"

#include <memory>
#include <stdexcept>

#include "net/ascii.hpp"
#include "net/raw_fetch.hpp"
#include "net/url.hpp"
#include "pronote/framing.hpp"

namespace brivel::access {
namespace {

// The first answer plus up to 10 redirects.
constexpr int kMaxAnswers = 11;

bool has_header(const net::HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (net::iequals(key, name)) return true;
  }
  return false;
}

// Replaces every Cookie header of the request (any case) with one carrying the jar.
void set_cookie_header(net::HeaderPairs& headers, std::string value) {
  // Removing the old headers first keeps a single Cookie header on the request, whatever case the
  // caller wrote it in.
  std::erase_if(headers, [](const auto& h) { return net::iequals(h.first, "cookie"); });
  headers.emplace_back("Cookie", std::move(value));
}

asio::awaitable<net::FetchResponse> native_fetch(net::FetchRequest request) {
  net::RawFetchRequest raw;
  raw.url = std::move(request.url);
  raw.method = request.method.empty() ? "GET" : request.method;
  net::HeaderPairs headers;
  if (!has_header(request.headers, "user-agent")) {
    headers.emplace_back("User-Agent", std::string(pronote::kMobileUserAgent));
  }
  for (auto& header : request.headers) headers.push_back(std::move(header));
  if (!headers.empty()) raw.headers = std::move(headers);
  if (raw.method == "POST") raw.body = std::move(request.content);
  // Zero redirections hands the 3xx answer itself back, which cookie_fetch needs in order to read
  // its cookies and location.
  if (request.redirect == "manual") raw.maxRedirections = 0;

  net::RawFetchResponse answer = co_await net::raw_fetch(std::move(raw));
  co_return net::FetchResponse{answer.status, std::move(answer.body),
                               net::HeaderList(std::move(answer.headers))};
}

asio::awaitable<net::FetchResponse> cookie_fetch(std::shared_ptr<CookieJar> jar, net::Fetcher inner,
                                                 net::FetchRequest request) {
  // Overrides the caller's choice, since redirects followed further down would hide their cookies
  // from the jar.
  request.redirect = "manual";
  for (int answer_count = 1;; ++answer_count) {
    // With an empty jar, a Cookie header set by the caller goes out untouched; otherwise the jar
    // replaces it.
    if (!jar->empty()) set_cookie_header(request.headers, jar->header());
    // Kept because the request is moved away on the next line, while a relative location must be
    // resolved against the address just fetched, not the first one.
    const std::string current = request.url;
    net::FetchResponse response = co_await inner(std::move(request));
    // Stored before the status is examined, so a cookie set by a 302 is already sent with the next
    // hop.
    for (const std::string& set_cookie : response.headers.getSetCookie()) jar->store(set_cookie);

    if (response.status < 300 || response.status > 399) co_return response;
    // A 3xx without a location, such as 304, is a final answer and goes back to the caller.
    const auto location = response.headers.get("location");
    if (!location) co_return response;
    // Answer 10 may still redirect; answer 11 may not. The next hop starts from a blank request,
    // so the first request's headers and body are not repeated.
    if (answer_count == kMaxAnswers) throw net::FetchError("Too many redirects");

    // An unresolvable location is passed on as it is; raw_fetch then refuses it.
    request = net::FetchRequest{};
    request.url = net::resolve_url(current, *location).value_or(*location);
    request.redirect = "manual";
  }
}

}  // namespace

net::Fetcher createNativeFetcher() {
  return native_fetch;
}

net::Fetcher createCookieFetcher(const CookiePairs& initial, net::Fetcher inner) {
  // The jar is shared by pointer, so copies of the returned fetcher use the same cookies. Each
  // call also hands the coroutine its own reference, which keeps the jar alive until the answer
  // arrives.
  auto jar = std::make_shared<CookieJar>(initial);
  return [jar, inner = std::move(inner)](net::FetchRequest request) {
    return cookie_fetch(jar, inner, std::move(request));
  };
}

}  // namespace brivel::access
