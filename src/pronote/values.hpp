// The protocol's value encodings, shared by every operation: entity references ({N, G, L}),
// typed values ({_T, V}), range notation ("[1,3..5]"), the two date forms, tab numbers, and the
// decoders of subjects and themes.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::pronote {

using json = nlohmann::json;

// A Pronote date is the school's wall-clock reading: a local time with no zone attached. It is
// decoded, computed with, sent back and shown as such, so that a 09:00 lesson reads 09:00 on every
// machine whatever its time zone.
using Date = std::chrono::local_time<std::chrono::system_clock::duration>;
// Where "now" comes from; injectable so that dates in tests do not depend on the day they run.
using Clock = std::function<Date()>;
// The school's wall-clock "now": BRIVEL_NOW when set (then advancing from that reading), else the
// current time in the school time zone (setSchoolTimeZone), else in the machine's zone.
Date systemNow();
// The IANA zone whose wall clock is the school's ("Europe/Paris"); empty for the machine's zone.
// Throws std::invalid_argument naming an unknown zone.
void setSchoolTimeZone(const std::string& zone);
// The zone in effect: the one set, else the machine's ("local" when it has no name).
std::string schoolTimeZoneName();
// An instant read on the school's wall clock.
Date wallClockOf(std::chrono::system_clock::time_point instant);
// "yyyy-mm-ddTHH:MM" (the BRIVEL_NOW form); none when the text is not one, or names a day or time
// that does not exist.
std::optional<Date> parseNowPin(std::string_view text);

// Tab numbers ("onglet") named in the signature block of requests.
enum class TabLocation : int {
  Presence = 7,
  Gradebook = 13,
  Timetable = 16,
  GradeEntry = 23,
  CahierDeTextesSaisie = 28,
  Resources = 89,
  AttendanceSheet = 113,
  Discussions = 131,
};
constexpr int tabNumber(TabLocation tab) {
  return static_cast<int>(tab);
}

// Type numbers of TypedValue.
inline constexpr int kTypeDate = 7;
inline constexpr int kTypeWeekSet = 8;
inline constexpr int kTypeHtml = 21;
inline constexpr int kTypeKindSet = 26;

// {N: id, G: kind, L: label}; members left out when not given.
struct EntityRef {
  std::string id;
  std::optional<int> kind;
  std::optional<std::string> label;
};
void to_json(json& j, const EntityRef& ref);
void from_json(const json& j, EntityRef& ref);  // reads N, G, L (and V-wrapped forms)
json entityRef(std::string id, std::optional<int> kind = std::nullopt,
               std::optional<std::string> label = std::nullopt);

// {_T: type, V: value}.
json typedValue(int type, json value);
// A date as a TypedValue of type 7, in the sent form.
json typedDate(Date date);
// A set of week numbers (type 8) or kind numbers (type 26) in range notation.
json typedWeekSet(const std::vector<int>& weeks);
json typedKindSet(const std::vector<int>& kinds);

// Answers wrap most values in {V: ...}: returns item["V"] when present, else the item itself.
const json& valueOf(const json& item);

// "[1,3..5]" -> 1, 3, 4, 5. Trims; anything not bracketed, or empty inside, gives an empty list.
// Throws std::invalid_argument on a bracketed text holding something other than integers.
// More than kMaxRangeItems values raises OversizedAnswerError: real ranges hold weeks or kinds.
inline constexpr std::size_t kMaxRangeItems = 100'000;
std::vector<int> parseRange(std::string_view text);
// Ascending, de-duplicated range notation: {12,13,14,15} -> "[12..15]", {12} -> "[12]".
std::string formatRange(std::vector<int> values);

// The sent form: day/month/year hour:minute:second, no leading zeros
// (5 September 2025 at midnight -> "5/9/2025 0:0:0").
std::string encodePronoteDate(Date date);
// The received forms: "dd/mm/yyyy", "dd/mm/yyyy hh:mm:ss", and "dd/mm/yy hhhmm" whose century is
// that of `clock`'s year. Anything else, or a day the calendar does not have, raises
// UnreachableError.
Date decodePronoteDate(std::string_view text, const Clock& clock = systemNow);

// A wall-clock reading.
Date localDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The calendar fields of a wall-clock reading (tm_wday too), and back: out-of-range fields roll
// over (day 32 of a month is the 1st of the next), as with mktime.
std::tm wallClockParts(Date date);
Date fromWallClockParts(std::tm parts);

// Week of the school year: 1 for the week starting at `firstMonday`, 0 or less before it.
int translateToWeekNumber(Date date, Date firstMonday);

// The bridge forms: "dd/mm/yyyy HH:MM" for a date-time, "yyyy-mm-dd" for a day.
std::string formatDateTime(Date date);
std::string formatDayKey(Date date);
// Reads "dd/mm/yyyy HH:MM" (and "dd/mm/yyyy", as midnight); none for anything else or for a day
// the calendar does not have.
std::optional<Date> parseDateTime(std::string_view text);
// Reads "yyyy-mm-dd" as that day's midnight; none for anything else or for a day the calendar
// does not have (2026-02-30).
std::optional<Date> parseDayKey(std::string_view text);

// Percent-encoding of a URI component (letters, digits and -_.!~*'() stay as they are).
std::string encodeURIComponent(std::string_view text);

struct Subject {
  std::string id;
  std::string name;
  bool inGroups = false;
};
struct Theme {
  std::string id;
  std::string name;
  Subject subject;
};
Subject decodeSubject(const json& item);
Theme decodeTheme(const json& item);
void to_json(json& j, const Subject& s);
void from_json(const json& j, Subject& s);
void to_json(json& j, const Theme& t);
void from_json(const json& j, Theme& t);

}  // namespace brivel::pronote

namespace nlohmann {
// Dates travel as the school's wall-clock text, "dd/mm/yyyy HH:MM".
template <>
struct adl_serializer<brivel::pronote::Date> {
  static void to_json(json& j, const brivel::pronote::Date& d) {
    j = brivel::pronote::formatDateTime(d);
  }
  static void from_json(const json& j, brivel::pronote::Date& d) {
    auto text = j.get<std::string>();
    auto date = brivel::pronote::parseDateTime(text);
    if (!date) throw std::invalid_argument("Date invalide: " + text);
    d = *date;
  }
};
}  // namespace nlohmann
