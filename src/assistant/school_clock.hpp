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
  pronote::Clock now = pronote::systemNow;
  // An IANA zone name; an unknown one falls back to Europe/Paris.
  std::string zone = "Europe/Paris";

  WallClock wall() const;
  // The calendar year the current school year started in: this year from September on.
  int schoolYearStart() const;
};

}  // namespace brivel::assistant
