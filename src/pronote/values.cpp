/*
 * Converts between the text and JSON forms found in Pronote messages and the program's own values:
 * dates, number ranges, typed wrappers, references, subjects and themes. A Date here is a
 * wall-clock reading without a zone; wallClockOf applies the zone when it turns a real instant
 * into one, and the formatting and parsing functions then work on plain calendar fields. The
 * chosen school zone is shared state behind a mutex, and changing it does not alter dates already
 * made. A pinned "now" is read once, at the first call of systemNow.
 */
#include "pronote/values.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <date/tz.h>

#include "pronote/errors.hpp"
#include "pronote/operations_json.hpp"

namespace brivel::pronote {

namespace {

// The result is a view into the caller's text, so it is valid no longer than that text.
std::string_view trim(std::string_view s) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

[[noreturn]] void throwRangeTooLong() {
  throw OversizedAnswerError("Range text over " + std::to_string(kMaxRangeItems) + " items");
}

// The whole text must be one number in the range of int: "-3" passes, while "12a", "+5", an empty
// part and an overflowing value all throw.
int toInt(std::string_view s) {
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    throw std::invalid_argument("Not an integer in range notation: " + std::string(s));
  }
  return value;
}

// Digits at the given positions of `text`, or -1 when one is not a digit.
int digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Reads the given positions without a length check. In every condition using it, the size test has
// to stand before it.
bool charsAt(std::string_view text, std::initializer_list<std::pair<std::size_t, char>> marks) {
  return std::all_of(marks.begin(), marks.end(),
                     [&](const auto& m) { return text[m.first] == m.second; });
}

// Wall-clock readings are counted from the local epoch exactly as UTC instants are counted from
// the Unix epoch, so the UTC calendar functions read and normalise them without any zone rule.
std::tm toParts(Date date) {
  // Rounds down rather than toward zero, so that half a second before the epoch falls in the
  // previous second, as it does after the epoch.
  auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::mutex& zoneMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference to the pointer so that it can be read and replaced in place; hold
// zoneMutex() while using it. Null means the machine's own zone.
const date::time_zone*& schoolZone() {
  static const date::time_zone* zone = nullptr;
  return zone;
}

// Checks the day against its month and year, so 29/02/2023 is refused and 29/02/2024 accepted.
bool validDay(int y, int m, int d) {
  return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m),
                                     std::chrono::day(d))
      .ok();
}

}  // namespace

std::tm wallClockParts(Date date) {
  return toParts(date);
}

// timegm normalises fields outside their range, so callers may add to a field and let it carry: 32
// January becomes 1 February.
Date fromWallClockParts(std::tm parts) {
  parts.tm_isdst = 0;
  return Date(std::chrono::seconds(timegm(&parts)));
}

void setSchoolTimeZone(const std::string& zone) {
  const date::time_zone* found = nullptr;
  if (!zone.empty()) {
    try {
      // The lookup comes before the lock and the assignment, so an unknown name leaves the former
      // zone in force. An empty name goes back to the machine's zone.
      found = date::locate_zone(zone);
    } catch (const std::exception&) {
      throw std::invalid_argument("unknown time zone \"" + zone + "\"");
    }
  }
  std::lock_guard lock(zoneMutex());
  schoolZone() = found;
}

std::string schoolTimeZoneName() {
  {
    std::lock_guard lock(zoneMutex());
    if (schoolZone()) return std::string(schoolZone()->name());
  }
  // TZ may start with a colon, which is not part of the name. An empty TZ counts as unset and
  // falls through to the system zone.
  if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
  try {
    return std::string(date::current_zone()->name());
  } catch (const std::exception&) {
    return "local";
  }
}

Date wallClockOf(std::chrono::system_clock::time_point instant) {
  const date::time_zone* zone = nullptr;
  {
    // The lock covers just the copy of the pointer; the conversion itself runs without it.
    std::lock_guard lock(zoneMutex());
    zone = schoolZone();
  }
  if (zone) {
    auto local = zone->to_local(instant);
    // Keeps the local reading as a bare count: 10:00 UTC with Europe/Paris in winter becomes a
    // Date that reads 11:00.
    return Date(std::chrono::duration_cast<Date::duration>(local.time_since_epoch()));
  }
  // The machine's zone, as the C library reads TZ.
  std::time_t t = std::chrono::system_clock::to_time_t(instant);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto whole = std::chrono::floor<std::chrono::seconds>(instant);
  // The C calendar functions work in whole seconds, so the fraction of the instant is added back
  // here.
  return fromWallClockParts(tm) + (instant - whole);
}

std::optional<Date> parseNowPin(std::string_view text) {
  // `shape` guards each read below: a text of another length would otherwise be indexed past its
  // end. The accepted form is "2024-03-09T08:30", without seconds.
  bool shape = text.size() == 16 && charsAt(text, {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}});
  int y = shape ? digitsAt(text, 0, 4) : -1, m = shape ? digitsAt(text, 5, 2) : -1;
  int d = shape ? digitsAt(text, 8, 2) : -1, h = shape ? digitsAt(text, 11, 2) : -1;
  int mi = shape ? digitsAt(text, 14, 2) : -1;
  if (y < 0 || m < 0 || d < 0 || h < 0 || mi < 0 || h > 23 || mi > 59 || !validDay(y, m, d))
    return std::nullopt;
  return localDate(y, m, d, h, mi);
}

Date systemNow() {
  // A pinned "now" moves on with the real clock from the moment the program first asked, as the
  // interface's own clock does from the reading it was given.
  using Pin = std::pair<Date, std::chrono::steady_clock::time_point>;
  static const std::optional<Pin> pinned = []() -> std::optional<Pin> {
    const char* text = std::getenv("BRIVEL_NOW");
    if (!text || !*text) return std::nullopt;
    auto at = parseNowPin(text);
    // An unreadable pin is ignored and the real clock is used.
    if (!at) return std::nullopt;
    return Pin{*at, std::chrono::steady_clock::now()};
  }();
  if (pinned) {
    // Elapsed time comes from the steady clock, so setting the system clock does not move a pinned
    // "now".
    auto elapsed = std::chrono::steady_clock::now() - pinned->second;
    return pinned->first + std::chrono::duration_cast<Date::duration>(elapsed);
  }
  return wallClockOf(std::chrono::system_clock::now());
}

void to_json(json& j, const EntityRef& ref) {
  j = json::object();
  j["N"] = ref.id;
  if (ref.kind) j["G"] = *ref.kind;
  if (ref.label) j["L"] = *ref.label;
}

void from_json(const json& j, EntityRef& ref) {
  const json& v = valueOf(j);
  // Accepts a bare reference or one wrapped in "V". The identifier is required; absent kind and
  // label are reset, so a reused target keeps nothing from before.
  ref.id = v.at("N").get<std::string>();
  ref.kind = v.contains("G") ? std::optional<int>(v["G"].get<int>()) : std::nullopt;
  ref.label =
      v.contains("L") ? std::optional<std::string>(v["L"].get<std::string>()) : std::nullopt;
}

json entityRef(std::string id, std::optional<int> kind, std::optional<std::string> label) {
  return EntityRef{std::move(id), kind, std::move(label)};
}

// Builds the wrapper that valueOf takes off again.
json typedValue(int type, json value) {
  return json{{"_T", type}, {"V", std::move(value)}};
}

json typedDate(Date date) {
  return typedValue(kTypeDate, encodePronoteDate(date));
}

json typedWeekSet(const std::vector<int>& weeks) {
  return typedValue(kTypeWeekSet, formatRange(weeks));
}

json typedKindSet(const std::vector<int>& kinds) {
  return typedValue(kTypeKindSet, formatRange(kinds));
}

// Removes one layer of wrapping and returns anything without a "V" as it is. The result refers
// into `item`, so binding it to a name is valid only while that argument lives.
const json& valueOf(const json& item) {
  if (item.is_object()) {
    auto it = item.find("V");
    if (it != item.end()) return *it;
  }
  return item;
}

// Reads "[1,3..5]" as 1, 3, 4, 5, keeping the order and any repeats. Text without brackets gives
// an empty list, as "[]" does, but an empty part such as in "[1,,2]" throws. A descending range
// like 5..3 adds nothing.
std::vector<int> parseRange(std::string_view text) {
  text = trim(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return {};
  std::string_view inner = trim(text.substr(1, text.size() - 2));
  std::vector<int> out;
  if (inner.empty()) return out;
  while (true) {
    std::size_t comma = inner.find(',');
    std::string_view part = trim(inner.substr(0, comma));
    std::size_t dots = part.find("..");
    if (dots == std::string_view::npos) {
      // Equality is enough: single items add one at a time and the range branch cannot pass the
      // limit, so the size cannot jump over it. The subtraction below relies on the same rule.
      if (out.size() == kMaxRangeItems) throwRangeTooLong();
      out.push_back(toInt(part));
    } else {
      const int from = toInt(trim(part.substr(0, dots)));
      const int to = toInt(trim(part.substr(dots + 2)));
      if (from <= to) {
        // Counted in 64 bits: [-2147483648..2147483647] must not overflow before it is refused.
        const long long count = static_cast<long long>(to) - from + 1;
        if (count > static_cast<long long>(kMaxRangeItems - out.size())) throwRangeTooLong();
        // The counter is 64-bit as well, because an int could not step past 2147483647 to end the
        // loop.
        for (long long i = from; i <= to; ++i) out.push_back(static_cast<int>(i));
      }
    }
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return out;
}

// Takes a copy because it sorts and removes repeats: 5, 3, 4, 1, 4 becomes "[1,3..5]". Two
// neighbours already form a range, so 1 and 2 give "[1..2]", and an empty list gives "[]".
std::string formatRange(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::string out = "[";
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    if (out.size() > 1) out += ",";
    out += std::to_string(values[i]);
    if (j > i) out += ".." + std::to_string(values[j]);
    i = j + 1;
  }
  return out + "]";
}

// Fields are not padded: 9 March 2024 at 08:05 is written "9/3/2024 8:5:0". decodePronoteDate
// expects two-digit fields, so it does not read this back.
std::string encodePronoteDate(Date date) {
  std::tm tm = toParts(date);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%d:%d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

// Does not check its arguments; the parsers here call validDay before it.
Date localDate(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  local_days d{std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
               std::chrono::day(static_cast<unsigned>(day))};
  return Date(d) + hours(hour) + minutes(minute) + seconds(second);
}

// Tells three forms apart by length and separators: 10 characters for a day, 19 for a day with
// full time, 14 for the short form. Anything else, or an impossible date such as 31/04/2024,
// raises UnreachableError.
Date decodePronoteDate(std::string_view text, const Clock& clock) {
  auto checked = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    if (!validDay(y, m, d) || h > 23 || mi > 59 || s > 59)
      throw UnreachableError("decodePronoteDate");
    return localDate(y, m, d, h, mi, s);
  };
  // dd/mm/yyyy
  if (text.size() >= 10 && charsAt(text, {{2, '/'}, {5, '/'}})) {
    int d = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), y = digitsAt(text, 6, 4);
    if (d >= 0 && m >= 0 && y >= 0) {
      if (text.size() == 10) return checked(y, m, d);
      // dd/mm/yyyy hh:mm:ss
      if (text.size() == 19 && charsAt(text, {{10, ' '}, {13, ':'}, {16, ':'}})) {
        int h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
        if (h >= 0 && mi >= 0 && s >= 0) return checked(y, m, d, h, mi, s);
      }
    }
  }
  // dd/mm/yy hhhmm
  if (text.size() == 14 && charsAt(text, {{2, '/'}, {5, '/'}, {8, ' '}, {11, 'h'}})) {
    int d = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), y = digitsAt(text, 6, 2);
    int h = digitsAt(text, 9, 2), mi = digitsAt(text, 12, 2);
    if (d >= 0 && m >= 0 && y >= 0 && h >= 0 && mi >= 0) {
      // The two-digit year is placed in the clock's current century: in 2024, 2024 / 100 * 100 =
      // 2000, so "09/03/24 08h55" falls in 2024 and a year 99 would be 2099. The clock is
      // consulted for this form alone.
      int century = (toParts(clock()).tm_year + 1900) / 100 * 100;
      return checked(century + y, m, d, h, mi);
    }
  }
  throw UnreachableError("decodePronoteDate");
}

std::string formatDateTime(Date date) {
  std::tm tm = toParts(date);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buffer;
}

// With four-digit years, sorting these keys as text also sorts them by day.
std::string formatDayKey(Date date) {
  std::tm tm = toParts(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return buffer;
}

// Reads what formatDateTime writes, or the day alone, which then means midnight. Bad input gives
// none instead of an exception, unlike decodePronoteDate.
std::optional<Date> parseDateTime(std::string_view text) {
  if ((text.size() != 16 && text.size() != 10) || !charsAt(text, {{2, '/'}, {5, '/'}}))
    return std::nullopt;
  int d = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), y = digitsAt(text, 6, 4);
  int h = 0, mi = 0;
  if (text.size() == 16) {
    if (!charsAt(text, {{10, ' '}, {13, ':'}})) return std::nullopt;
    h = digitsAt(text, 11, 2);
    mi = digitsAt(text, 14, 2);
  }
  if (d < 0 || m < 0 || y < 0 || h < 0 || mi < 0 || h > 23 || mi > 59 || !validDay(y, m, d))
    return std::nullopt;
  return localDate(y, m, d, h, mi);
}

std::optional<Date> parseDayKey(std::string_view text) {
  if (text.size() != 10 || !charsAt(text, {{4, '-'}, {7, '-'}})) return std::nullopt;
  int y = digitsAt(text, 0, 4), m = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  if (y < 0 || m < 0 || d < 0 || !validDay(y, m, d)) return std::nullopt;
  return localDate(y, m, d);
}

std::string encodeURIComponent(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". The unsigned type matters: a negative
  // char would make the shifted index below negative.
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Read leniently: a subject or theme without a label (or identifier) keeps its place with an
// empty text rather than making the whole list it belongs to unreadable.
Subject decodeSubject(const json& item) {
  return Subject{ops::text(item, "N"), ops::text(item, "L"), ops::flag(item, "estServiceGroupe")};
}

Theme decodeTheme(const json& item) {
  return Theme{ops::text(item, "N"), ops::text(item, "L"),
               decodeSubject(valueOf(ops::member(item, "Matiere")))};
}

void to_json(json& j, const Subject& s) {
  j = json{{"id", s.id}, {"name", s.name}, {"inGroups", s.inGroups}};
}
void from_json(const json& j, Subject& s) {
  s.id = j.at("id").get<std::string>();
  s.name = j.at("name").get<std::string>();
  // Objects without "inGroups" are still accepted and read as false, while "id" and "name" are
  // required.
  s.inGroups = j.value("inGroups", false);
}
void to_json(json& j, const Theme& t) {
  j = json{{"id", t.id}, {"name", t.name}, {"subject", t.subject}};
}
void from_json(const json& j, Theme& t) {
  t.id = j.at("id").get<std::string>();
  t.name = j.at("name").get<std::string>();
  t.subject = j.at("subject").get<Subject>();
}

}  // namespace brivel::pronote

namespace brivel::pronote {

int translateToWeekNumber(Date date, Date firstMonday) {
  using std::chrono::days;
  // Both dates are cut to their day first, so a time of day cannot shift the count.
  auto span = std::chrono::floor<days>(date) - std::chrono::floor<days>(firstMonday);
  auto count = span.count();
  // Floor division, so that the days before the first Monday give 0 or less.
  return static_cast<int>(1 + (count >= 0 ? count / 7 : -((-count + 6) / 7)));
}

}  // namespace brivel::pronote
