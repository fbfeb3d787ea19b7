// Finding the class, service, student or period a caller names: by identifier, by an approximate
// name, or by the calendar.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pronote/session.hpp"

namespace brivel::access {

// The data service's own failures, with their French texts (`Classe "{class}" introuvable`…).
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entities the first matching step finds, in list order. Steps, in lower case: equal; the
// name appears in the label as whole words; the label contains the name; the label is contained
// in the name; equal once all white space is removed from both. An empty name finds nothing.
std::vector<pronote::EntityRef> findEntitiesByName(const std::vector<pronote::EntityRef>& list,
                                                   std::string_view name);
// The one entity `name` designates, none when nothing matches. A name that designates several
// fails with `Plusieurs {kindPlural} correspondent à "{name}" : {labels}` rather than guessing.
std::optional<pronote::EntityRef> findEntityByName(const std::vector<pronote::EntityRef>& list,
                                                   std::string_view name,
                                                   std::string_view kindPlural);
std::optional<pronote::EntityRef> findClassById(const std::vector<pronote::EntityRef>& list,
                                                std::string_view id);

// The period named (case ignored), else, without a name, the one running at `now`, else the last
// one that ended before `now`, else the first; none without periods. A name that matches no
// period fails with `Période "{name}" introuvable` and the names of the periods.
std::optional<pronote::Period> resolvePeriod(const std::vector<pronote::Period>& periods,
                                             const std::optional<std::string>& name,
                                             pronote::Date now);

// Unicode lower case of a UTF-8 text.
std::string lowerCase(std::string_view text);

}  // namespace brivel::access
