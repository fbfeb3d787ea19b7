/*
 * Picks the lessons that still lack an entry out of a week's timetable and lays them out as JSON.
 * fetchPendingTasks loads and parses the active session's week, then hands its classes to
 * pendingTasksOf, which needs no session.
 */
#include "access/pending_tasks.hpp"

#include <algorithm>

#include "pronote/values.hpp"

namespace brivel::access {

using json = nlohmann::json;

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// "HH:MM" of a screen date text "dd/mm/yyyy HH:MM".
std::string clockOf(const std::string& screenDate) {
  // The date takes 10 characters and a space follows, so the clock starts at offset 11; a text
  // under 16 characters gives an empty one.
  return screenDate.size() >= 16 ? screenDate.substr(11, 5) : "";
}

}  // namespace

json pendingTasksOf(const std::vector<pronote::TimetableEntry>& week, pronote::Date now) {
  // These pointers refer into `week`, which must stay unchanged while they are used.
  std::vector<const pronote::TimetableEntry*> pending;
  for (const auto& entry : week) {
    // A lesson that starts exactly at `now` already counts.
    if (entry.is == "lesson" && !entry.canceled && !entry.lessonResourceID && entry.startDate <= now)
      pending.push_back(&entry);
  }
  // Stable, so lessons with the same start keep their timetable order.
  std::stable_sort(pending.begin(), pending.end(),
                   [](auto* a, auto* b) { return a->startDate < b->startDate; });
  json items = json::array();
  for (const auto* entry : pending) {
    const std::string start = pronote::formatDateTime(entry->startDate);
    json item = {{"id", entry->id},
                 {"startDate", start},
                 {"time", clockOf(start) + " - " + clockOf(pronote::formatDateTime(entry->endDate))},
                 {"subject", entry->subject ? entry->subject->name : std::string()}};
    if (!entry->groupNames.empty()) item["className"] = joined(entry->groupNames);
    items.push_back(std::move(item));
  }
  return json{{"pendingCahier", std::move(items)}};
}

asio::awaitable<json> fetchPendingTasks(SessionRegistry& registry, pronote::Date now) {
  auto session = registry.getActiveSession();
  const int week = pronote::translateToWeekNumber(now, session->instance.firstMonday);
  auto timetable = co_await pronote::timetableFromWeek(*session, week);
  pronote::TimetableOptions withoutCanceled;
  withoutCanceled.withCanceledClasses = false;
  withoutCanceled.withPlannedClasses = true;
  // Parsing works on `timetable` in place and must come before its classes are read.
  pronote::parseTimetable(*session, timetable, withoutCanceled);
  co_return pendingTasksOf(timetable.classes, now);
}

}  // namespace brivel::access
