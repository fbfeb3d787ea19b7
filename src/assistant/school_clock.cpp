#include "assistant/school_clock.hpp"

#include <date/tz.h>

namespace brivel::assistant {
namespace {

const date::time_zone* zoneOrParis(const std::string& name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return date::locate_zone("Europe/Paris");
  }
}

}  // namespace

WallClock SchoolClock::wall() const {
  auto local = zoneOrParis(zone)->to_local(std::chrono::floor<std::chrono::minutes>(now()));
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd(day);
  date::hh_mm_ss time(local - day);
  return WallClock{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                   int(time.hours().count()), int(time.minutes().count())};
}

int SchoolClock::schoolYearStart() const {
  const WallClock w = wall();
  return w.month >= 9 ? w.year : w.year - 1;
}

}  // namespace brivel::assistant
