// The cahier de textes entries still to write: this week's lessons that have begun, are not
// cancelled and have no entry yet. Pronote does not say whether a roll call was taken, so no
// list of pending roll calls is made up here.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <vector>

#include "access/session_registry.hpp"
#include "pronote/timetable.hpp"

namespace brivel::access {

// {pendingCahier: [{id, startDate, time, subject, className?}]} in start order.
nlohmann::json pendingTasksOf(const std::vector<pronote::TimetableEntry>& week, pronote::Date now);

// The same over the active session's week of `now`.
asio::awaitable<nlohmann::json> fetchPendingTasks(SessionRegistry& registry, pronote::Date now);

}  // namespace brivel::access
