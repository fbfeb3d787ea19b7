/*
 * Parses addresses with libcurl's URL API and reads them back as a normal form, a resolved
 * reference or an origin. Each public function fills a fresh handle that frees itself on return,
 * and a failed parse ends in nullopt. Strings that libcurl hands out are copied and released with
 * curl_free.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "net/ascii.hpp"

namespace brivel::net {
namespace {

struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCloser>;

// Any scheme parses (the caller decides which ones it serves); spaces and other bytes a browser
// would percent-encode are encoded rather than refused.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

std::optional<std::string> full_text(CURLU* url) {
  char* text = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool has_host(CURLU* url) {
  char* host = nullptr;
  if (curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  // A host can be missing in two ways: libcurl reports an error, or it returns an empty string.
  const bool present = host[0] != '\0';
  curl_free(host);
  return present;
}

// Host names compare without case; the normal form spells them in lower case.
void lower_host(CURLU* url) {
  char* host = nullptr;
  if (curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK) return;
  std::string lowered(host);
  curl_free(host);
  for (char& c : lowered) c = ascii_lower(c);
  curl_url_set(url, CURLUPART_HOST, lowered.c_str(), 0);
}

}  // namespace

std::optional<std::string> normalize_url(std::string_view url) {
  UrlHandle handle(curl_url());
  // libcurl reads a C string, and a string_view need not end in a null byte.
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  if (!has_host(handle.get())) return std::nullopt;
  lower_host(handle.get());
  return full_text(handle.get());
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle handle(curl_url());
  const std::string base_text(base);
  const std::string ref_text(reference);
  if (curl_url_set(handle.get(), CURLUPART_URL, base_text.c_str(), kParseFlags) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, ref_text.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return full_text(handle.get());
}

std::optional<std::string> web_origin(std::string_view url) {
  UrlHandle handle(curl_url());
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK ||
      !has_host(handle.get())) {
    return std::nullopt;
  }
  lower_host(handle.get());
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  if (!scheme || !host) return std::nullopt;
  for (char& c : *scheme) c = ascii_lower(c);
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  std::string origin = *scheme + "://" + *host;
  if (auto port = part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) origin += ":" + *port;
  return origin;
}

}  // namespace brivel::net
