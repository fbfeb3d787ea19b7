/*
 * Looks up header values by name, ignoring case; repeated lines are joined with commas, except
 * through getSetCookie, which keeps them apart because cookie dates contain commas themselves.
 */
#include "net/fetcher.hpp"

#include "net/ascii.hpp"

namespace brivel::net {

std::optional<std::string> HeaderList::get(std::string_view name) const {
  std::optional<std::string> joined;
  for (const auto& [key, value] : pairs_) {
    if (!iequals(key, name)) continue;
    if (joined) {
      joined->append(", ").append(value);
    } else {
      joined = value;
    }
  }
  return joined;
}

std::vector<std::string> HeaderList::getSetCookie() const {
  std::vector<std::string> values;
  for (const auto& [key, value] : pairs_) {
    if (iequals(key, "set-cookie")) values.push_back(value);
  }
  return values;
}

}  // namespace brivel::net
