/*
 * Keeps the saved values in one sorted map keyed by profile, day and course, so that one lookup
 * answers for a course and one range scan for a whole day. Nothing is written to disk.
 */
#include "access/roll_call_memory.hpp"

namespace brivel::access {

// A later save for the same course and day replaces the earlier value.
void RollCallMemory::remember(const std::string& profile, const std::string& courseId,
                              pronote::Date day, bool done) {
  saved_[{profile, pronote::formatDayKey(day), courseId}] = done;
}

std::optional<bool> RollCallMemory::recalled(const std::string& profile,
                                             const std::string& courseId,
                                             pronote::Date day) const {
  auto it = saved_.find({profile, pronote::formatDayKey(day), courseId});
  if (it == saved_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, bool> RollCallMemory::ofDay(const std::string& profile,
                                                  pronote::Date day) const {
  const std::string key = pronote::formatDayKey(day);
  std::map<std::string, bool> out;
  // Tuples sort by profile, then day, then course, so the entries of one day sit side by side and
  // the scan can stop at the first key that differs in profile or day.
  for (auto it = saved_.lower_bound({profile, key, ""});
       it != saved_.end() && std::get<0>(it->first) == profile && std::get<1>(it->first) == key;
       ++it)
    out[std::get<2>(it->first)] = it->second;
  return out;
}

}  // namespace brivel::access
