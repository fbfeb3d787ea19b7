// The form in which screens receive records: dates as Paris wall-clock text, internal members
// dropped.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "pronote/values.hpp"

namespace brivel::access {

// "dd/mm/yyyy HH:MM" of the instant's wall-clock time in Europe/Paris, whatever the machine's
// time zone.
std::string parisDateTime(pronote::Date date);

// Records reach JSON with their dates as ISO 8601 UTC text with milliseconds; every text of
// exactly that form becomes parisDateTime. Object members "cache" and "possessions" are dropped;
// everything else is kept.
nlohmann::json serializeForScreens(const nlohmann::json& value);

template <class Record>
nlohmann::json serializeForScreens(const Record& record) {
  return serializeForScreens(nlohmann::json(record));
}

}  // namespace brivel::access
