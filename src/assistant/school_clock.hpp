// The school's wall-clock time, which the assistant's prompt and date defaults speak in whatever
// zone the machine runs in.
#pragma once

#include <string>

#include "pronote/values.hpp"

namespace brivel::assistant {

struct WallClock {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

struct SchoolClock {
  // The school's wall-clock "now" (the school_time_zone setting, BRIVEL_NOW), the same reading
  // every screen and request uses.
  pronote::Clock now = pronote::systemNow;
  // The zone named in the prompt; empty reads the one in effect.
  std::string zone;

  WallClock wall() const;
  std::string zoneName() const;
  // The calendar year the current school year started in: this year from September on.
  int schoolYearStart() const;
};

}  // namespace brivel::assistant
