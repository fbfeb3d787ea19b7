// The form in which screens receive records: internal members dropped. Dates already reach JSON
// in the bridge's wall-clock forms.
#pragma once

#include <nlohmann/json.hpp>

namespace brivel::access {

// Object members "cache" and "possessions" are dropped; everything else is kept.
nlohmann::json serializeForScreens(const nlohmann::json& value);

template <class Record>
nlohmann::json serializeForScreens(const Record& record) {
  return serializeForScreens(nlohmann::json(record));
}

}  // namespace brivel::access
