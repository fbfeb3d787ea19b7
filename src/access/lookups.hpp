// Finding the class, service, student or period a caller names: by identifier, by an approximate
// name, or by the calendar.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pronote/session.hpp"

namespace brivel::access {

// Lower case, compared in this order: equal, contains the name, contained in the name, equal
// once all white space is removed from both. None when nothing matches.
std::optional<pronote::EntityRef> findEntityByName(const std::vector<pronote::EntityRef>& list,
                                                   std::string_view name);
std::optional<pronote::EntityRef> findClassById(const std::vector<pronote::EntityRef>& list,
                                                std::string_view id);

// The period named (case ignored), else the one running at `now`, else the last one that ended
// before `now`, else the first; none without periods.
std::optional<pronote::Period> resolvePeriod(const std::vector<pronote::Period>& periods,
                                             const std::optional<std::string>& name,
                                             pronote::Date now);

// Unicode lower case of a UTF-8 text.
std::string lowerCase(std::string_view text);

}  // namespace brivel::access
