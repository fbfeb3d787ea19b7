/*
 * Turns "set-cookie" values into name and value pairs and joins them again into one request
 * header; both ways of adding a cookie end in set(), which keeps names unique.
 */
#include "access/cookie_jar.hpp"

#include "net/ascii.hpp"

namespace brivel::access {

CookieJar::CookieJar(const CookiePairs& initial) {
  for (const auto& [name, value] : initial) set(name, value);
}

void CookieJar::set(std::string name, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

void CookieJar::store(std::string_view set_cookie) {
  // Without a ";" the search gives npos and substr keeps the whole value.
  const std::string_view pair = set_cookie.substr(0, set_cookie.find(';'));
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos || eq == 0) return;
  set(std::string(net::trim_ascii(pair.substr(0, eq))),
      std::string(net::trim_ascii(pair.substr(eq + 1))));
}

std::string CookieJar::header() const {
  std::string out;
  for (const auto& [name, value] : entries_) {
    // An empty `out` marks the first cookie, which takes no separator.
    if (!out.empty()) out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

}  // namespace brivel::access
