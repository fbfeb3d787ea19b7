// Roll calls saved from this program during the run. Pronote's sheet does not say whether a roll
// call was taken, so what the teacher saved here is the only honest source for "done": a course
// this memory does not know stays unknown, never shown as done.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "pronote/values.hpp"

namespace brivel::access {

class RollCallMemory {
 public:
  // `profile` is the registry key the save went through; `done` the "roll call done" value sent.
  void remember(const std::string& profile, const std::string& courseId, pronote::Date day,
                bool done);
  // The last value saved for that course and day, none when nothing was saved from here.
  std::optional<bool> recalled(const std::string& profile, const std::string& courseId,
                               pronote::Date day) const;
  // {courseId: done} of one day for one profile.
  std::map<std::string, bool> ofDay(const std::string& profile, pronote::Date day) const;

 private:
  // (profile, day key "yyyy-mm-dd", course id)
  std::map<std::tuple<std::string, std::string, std::string>, bool> saved_;
};

}  // namespace brivel::access
