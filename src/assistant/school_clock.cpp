/*
 * Derives date parts and the school year from one injectable clock.
 */
#include "assistant/school_clock.hpp"

namespace brivel::assistant {

WallClock SchoolClock::wall() const {
  const std::tm parts = pronote::wallClockParts(now());
  // std::tm counts years from 1900 and months from 0.
  return WallClock{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min};
}

std::string SchoolClock::zoneName() const {
  return zone.empty() ? pronote::schoolTimeZoneName() : zone;
}

int SchoolClock::schoolYearStart() const {
  const WallClock w = wall();
  // August 2025 gives 2024; September 2025 gives 2025.
  return w.month >= 9 ? w.year : w.year - 1;
}

}  // namespace brivel::assistant
