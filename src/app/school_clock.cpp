// The school's wall clock: its time zone setting, the BRIVEL_NOW pin, and the reading handed to
// the interface.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/program.hpp"
#include "pronote/values.hpp"

namespace brivel::app {

std::optional<std::string> apply_school_clock(const host::Settings& settings) {
  try {
    pronote::setSchoolTimeZone(settings.school_time_zone);
  } catch (const std::invalid_argument& e) {
    return "setting `school_time_zone`: " + std::string(e.what());
  }
  if (const char* pin = std::getenv("BRIVEL_NOW"); pin && *pin && !pronote::parseNowPin(pin)) {
    return "BRIVEL_NOW: \"" + std::string(pin) + "\" is not a date and time yyyy-mm-ddTHH:MM";
  }
  return std::nullopt;
}

host::json school_now() {
  const std::tm parts = pronote::wallClockParts(pronote::systemNow());
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return {{"now", text}, {"zone", pronote::schoolTimeZoneName()}};
}

}  // namespace brivel::app
