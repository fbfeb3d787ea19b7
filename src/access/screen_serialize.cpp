/*
 * Copies a JSON value recursively, leaving out internal members at each depth, including in
 * objects inside arrays.
 */
#include "access/screen_serialize.hpp"

namespace brivel::access {

nlohmann::json serializeForScreens(const nlohmann::json& value) {
  using json = nlohmann::json;
  if (value.is_object()) {
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Matched by name alone: the member goes with everything beneath it, whatever its type.
      if (it.key() == "cache" || it.key() == "possessions") continue;
      out[it.key()] = serializeForScreens(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& item : value) out.push_back(serializeForScreens(item));
    return out;
  }
  // Scalars and null end the recursion.
  return value;
}

}  // namespace brivel::access
