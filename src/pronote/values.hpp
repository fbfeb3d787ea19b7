// The protocol's value encodings, shared by every operation: entity references ({N, G, L}),
// typed values ({_T, V}), range notation ("[1,3..5]"), the two date forms, tab numbers, and the
// decoders of subjects and themes.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::pronote {

using json = nlohmann::json;

// Dates are instants; "local" below means the process time zone (TZ), which tests pin.
using Date = std::chrono::system_clock::time_point;
// Where "now" comes from; injectable so that dates in tests do not depend on the day they run.
using Clock = std::function<Date()>;
Date systemNow();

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

// The sent form: day/month/year hour:minute:second, local time, no leading zeros
// (5 September 2025 at midnight -> "5/9/2025 0:0:0").
std::string encodePronoteDate(Date date);
// The received forms, in local time: "dd/mm/yyyy", "dd/mm/yyyy hh:mm:ss", and "dd/mm/yy hhhmm"
// whose century is that of `clock`'s year. Anything else raises UnreachableError.
Date decodePronoteDate(std::string_view text, const Clock& clock = systemNow);

// A local wall-clock reading as an instant (uses the process time zone).
Date localDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Week of the school year: 1 for the week starting at `firstMonday`, 0 or less before it. Both
// dates are read on the local clock, so a change of daylight-saving time does not shift a day.
int translateToWeekNumber(Date date, Date firstMonday);

// ISO 8601 UTC text with milliseconds ("2025-09-05T06:30:00.000Z"), the JSON form of dates.
std::string formatIsoDate(Date date);
// Reads what formatIsoDate writes (and the form without milliseconds); throws
// std::invalid_argument otherwise.
Date parseIsoDate(std::string_view text);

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
// Dates travel as ISO 8601 UTC text.
template <>
struct adl_serializer<brivel::pronote::Date> {
  static void to_json(json& j, const brivel::pronote::Date& d) {
    j = brivel::pronote::formatIsoDate(d);
  }
  static void from_json(const json& j, brivel::pronote::Date& d) {
    d = brivel::pronote::parseIsoDate(j.get<std::string>());
  }
};
}  // namespace nlohmann
