// The cookies of one Pronote session: name -> value in the order first set. Domains, paths,
// expiry dates and attributes are deliberately not kept: one jar serves one school's instance
// (and its ENT during sign-in) and sends every cookie it holds.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivel::access {

using CookiePairs = std::vector<std::pair<std::string, std::string>>;

class CookieJar {
 public:
  CookieJar() = default;
  explicit CookieJar(const CookiePairs& initial);

  // A known name keeps its place and takes the new value.
  void set(std::string name, std::string value);
  // Stores the cookie of one "set-cookie" value ("a=b=c; Path=/" -> a = "b=c"); a value with no
  // name before its "=" is ignored.
  void store(std::string_view set_cookie);

  bool empty() const { return entries_.empty(); }
  const CookiePairs& entries() const { return entries_; }
  // "a=1; b=2", in jar order: the value of a Cookie request header.
  std::string header() const;

 private:
  CookiePairs entries_;
};

}  // namespace brivel::access
