/*
 * Checks the conversions between the text and JSON forms exchanged with Pronote and the program's
 * own values: integer ranges, dates, week numbers, entity references, subjects, themes and URI
 * components. Expected dates are built with localDate, so date checks compare readings of a wall
 * clock rather than machine instants. Decoding a date also needs a clock, and fixedClock supplies
 * one so that results do not depend on the day of the run. The time zone is the one piece of
 * shared state: setting it changes what later readings of an instant give.
 */
#include "pronote/values.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "pronote/errors.hpp"

namespace brivel::pronote {
namespace {

struct RangeCase {
  std::string text;
  std::vector<int> values;
};

TEST(Values, ParseRange) {
  // Text without both brackets gives an empty list, just as "[]" does. Spaces around the brackets
  // and between items are ignored.
  const std::vector<RangeCase> cases = {
      {"[2..4,7]", {2, 3, 4, 7}},
      {"[1,3..5]", {1, 3, 4, 5}},
      {"  [12] ", {12}},
      {"[ 3 , 5..6 ]", {3, 5, 6}},
      {"[]", {}},
      {"2..4", {}},
      {"[2..4", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRange(c.text), c.values) << c.text;
  // Bracketed text whose items are not numbers throws, so it cannot be mistaken for an empty
  // range.
  EXPECT_THROW(parseRange("[a..b]"), std::invalid_argument);
}

// A range text from a server could ask for billions of items (or overflow while counting them).
TEST(Values, ParseRangeRefusesMoreThanTheBound) {
  // Both ends are included, so 1..100000 holds exactly 100000 numbers and sits right on the bound.
  EXPECT_EQ(parseRange("[1..100000]").size(), kMaxRangeItems);
  // The bound covers the whole list, not one run: 0..99999 fills it and the 5 goes over. Repeats
  // count too, since 60000 + 60000 is 120000. The full int span holds 2^32 numbers, more than a
  // 32-bit count can hold.
  for (const char* text : {"[1..100001]", "[0..99999,5]", "[-2147483648..2147483647]",
                           "[1..60000,1..60000]"}) {
    EXPECT_THROW(parseRange(text), OversizedAnswerError) << text;
  }
}

TEST(Values, FormatRangeMergesRunsAndRoundTrips) {
  // The input need not be sorted: 12 to 15 come out as one run.
  EXPECT_EQ(formatRange({15, 12, 13, 14}), "[12..15]");
  EXPECT_EQ(formatRange({12}), "[12]");
  // The repeated 9 is written once, and 3, 4, 5 collapse into a run while 1 stays alone.
  EXPECT_EQ(formatRange({1, 3, 4, 5, 9, 9}), "[1,3..5,9]");
  EXPECT_EQ(formatRange({}), "[]");
  // The round trip gives back the same vector because this input is sorted and has no duplicates;
  // formatting loses both order and repeats.
  EXPECT_EQ(parseRange(formatRange({1, 3, 4, 5, 9})), (std::vector<int>{1, 3, 4, 5, 9}));
}

Clock fixedClock(int year) {
  // The year is captured by value, so the clock stays valid after this function returns.
  return [year] { return localDate(year, 6, 1); };
}

struct DateCase {
  std::string text;
  Date expected;
};

TEST(Values, DecodePronoteDateForms) {
  // The day comes first, so 03/02/25 is 3 February. A four-digit year goes with no time or with
  // hours, minutes and seconds; a two-digit year goes with the "14h05" form.
  const std::vector<DateCase> cases = {
      {"05/09/2025", localDate(2025, 9, 5)},
      {"05/09/2025 08:30:15", localDate(2025, 9, 5, 8, 30, 15)},
      {"03/02/25 14h05", localDate(2025, 2, 3, 14, 5)},
      {"12/09/24 08h30", localDate(2024, 9, 12, 8, 30)},
      // The hour that summer time skips in Paris is still a reading of the school's clock.
      {"30/03/2025 02:30:00", localDate(2025, 3, 30, 2, 30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodePronoteDate(c.text, fixedClock(2026)), c.expected) << c.text;
  }
  // The two-digit year takes the clock's century.
  EXPECT_EQ(decodePronoteDate("03/02/25 14h05", fixedClock(2188)), localDate(2125, 2, 3, 14, 5));
}

TEST(Values, DecodePronoteDateRejectsOtherForms) {
  // The first texts break the layout: order, padding, separator, missing seconds or a trailing
  // space. The last four fit a layout but name a day, month or hour that does not exist, and must
  // not roll over to a neighbouring date.
  for (const char* text : {"2025-02-03", "5/9/2025", "05/09/2025 08:30", "05/09/2025T08:30:15",
                           "03/02/25 14:05", "05/09/2025 ", "aa/bb/cccc", "", "31/11/2025",
                           "29/02/2025 08:00:00", "05/09/2025 24:00:00", "05/13/25 08h00"}) {
    try {
      decodePronoteDate(text, fixedClock(2026));
      ADD_FAILURE() << "accepted " << text;
    } catch (const UnreachableError& e) {
      EXPECT_NE(std::string(e.what()).find("decodePronoteDate"), std::string::npos);
      EXPECT_EQ(e.name(), "UnreachableError");
    }
  }
}

TEST(Values, EncodePronoteDateHasNoLeadingZeros) {
  EXPECT_EQ(encodePronoteDate(localDate(2025, 9, 5)), "5/9/2025 0:0:0");
  EXPECT_EQ(encodePronoteDate(localDate(2025, 12, 25, 14, 7, 9)), "25/12/2025 14:7:9");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(typedDate(localDate(2025, 9, 5)), (json{{"_T", 7}, {"V", "5/9/2025 0:0:0"}}));
}

TEST(Values, WeekNumbers) {
  const Date firstMonday = localDate(2025, 9, 1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 9, 1), firstMonday), 1);
  // Days before the first Monday must round down, not toward zero: 31 August is day -1, which
  // belongs to week 0, and 24 August is day -8, which belongs to week -1.
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 8, 31), firstMonday), 0);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 8, 25), firstMonday), 0);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 8, 24, 23, 59), firstMonday), -1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 9, 7, 23, 59), firstMonday), 1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 9, 8), firstMonday), 2);
  // Monday after the end of summer time (26 October 2025): still a whole week number.
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 10, 27), firstMonday), 9);
  // This is day 55 after 1 September: 55 / 7 gives 7 full weeks, plus 1 is 8. The Monday above is
  // day 56, hence 9.
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 10, 26, 23, 30), firstMonday), 8);
}

TEST(Values, WallClockPartsRollOverLikeACalendar) {
  std::tm parts = wallClockParts(localDate(2025, 12, 31, 23, 0));
  EXPECT_EQ(parts.tm_wday, 3);  // a Wednesday
  // The day becomes 32 December, which fromWallClockParts must carry into 1 January of the next
  // year.
  parts.tm_mday += 1;
  parts.tm_hour = 8;
  EXPECT_EQ(fromWallClockParts(parts), localDate(2026, 1, 1, 8, 0));
}

TEST(Values, BridgeFormsRoundTripAndRefuseImpossibleDays) {
  const Date d = localDate(2025, 9, 5, 8, 30, 15);
  EXPECT_EQ(formatDateTime(d), "05/09/2025 08:30");
  EXPECT_EQ(formatDayKey(d), "2025-09-05");
  EXPECT_EQ(json(d), "05/09/2025 08:30");
  // The text form has no seconds, so the 15 seconds of d are lost on the way.
  EXPECT_EQ(json("05/09/2025 08:30").get<Date>(), localDate(2025, 9, 5, 8, 30));
  EXPECT_EQ(parseDateTime("05/09/2025"), localDate(2025, 9, 5));
  EXPECT_EQ(parseDayKey("2024-02-29"), localDate(2024, 2, 29));
  EXPECT_EQ(parseNowPin("2026-03-09T10:15"), localDate(2026, 3, 9, 10, 15));
  for (const char* text : {"31/11/2025 08:00", "05/09/2025 25:00", "5/9/2025 08:00", "",
                           "2025-09-05T08:30:00.000Z"})
    EXPECT_FALSE(parseDateTime(text)) << text;
  for (const char* text : {"2026-11-31", "2025-02-29", "2025-9-05", "05/09/2025", "2025-13-01"})
    EXPECT_FALSE(parseDayKey(text)) << text;
  for (const char* text : {"2026-03-09 10:15", "2026-03-09T24:00", "2026-02-30T10:00", "2026-03-09"})
    EXPECT_FALSE(parseNowPin(text)) << text;
  // A JSON conversion has no empty result to return, so text that parseDateTime turns down becomes
  // an exception here.
  EXPECT_THROW(json("2025-09-05T06:30:00.000Z").get<Date>(), std::invalid_argument);
}

// The school's zone decides "now", whatever the machine's: one instant, read in Paris, Tokyo and
// Nouméa.
TEST(Values, SchoolTimeZoneReadsInstantsOnItsWallClock) {
  // The instant is 07:05 UTC in January, when Paris is one hour ahead: 08:05 there, 16:05 in Tokyo
  // at nine hours ahead, 03:05 in Martinique at four behind.
  const auto instant = std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} +
                       std::chrono::hours{7} + std::chrono::minutes{5};
  const std::pair<const char*, Date> cases[] = {
      {"Europe/Paris", localDate(2025, 1, 15, 8, 5)},
      {"Asia/Tokyo", localDate(2025, 1, 15, 16, 5)},
      {"Pacific/Noumea", localDate(2025, 1, 15, 18, 5)},
      {"America/Martinique", localDate(2025, 1, 15, 3, 5)},
  };
  for (const auto& [zone, expected] : cases) {
    setSchoolTimeZone(zone);
    EXPECT_EQ(wallClockOf(instant), expected) << zone;
    EXPECT_EQ(schoolTimeZoneName(), zone);
  }
  setSchoolTimeZone("");
  EXPECT_THROW(setSchoolTimeZone("Europe/Atlantis"), std::invalid_argument);
}

TEST(Values, EntityRefsAndWrappedValues) {
  EXPECT_EQ(entityRef("12", 1, "3A"), (json{{"N", "12"}, {"G", 1}, {"L", "3A"}}));
  // Parts that are not given are left out of the JSON rather than written as null.
  EXPECT_EQ(entityRef("12"), (json{{"N", "12"}}));
  // The reference is read through its "V" wrapper, and the missing "L" leaves the label unset.
  EntityRef ref = json{{"V", {{"N", "7"}, {"G", 2}}}}.get<EntityRef>();
  EXPECT_EQ(ref.id, "7");
  EXPECT_EQ(ref.kind, 2);
  EXPECT_FALSE(ref.label);
  EXPECT_EQ(typedWeekSet({12, 13, 14, 15}), (json{{"_T", 8}, {"V", "[12..15]"}}));
  EXPECT_EQ(typedKindSet({3}), (json{{"_T", 26}, {"V", "[3]"}}));
  EXPECT_EQ(tabNumber(TabLocation::AttendanceSheet), 113);
}

TEST(Values, SubjectAndTheme) {
  Subject plain = decodeSubject(json{{"N", "1"}, {"L", "Maths"}});
  EXPECT_FALSE(plain.inGroups);
  EXPECT_TRUE(decodeSubject(json{{"N", "1"}, {"L", "Maths"}, {"estServiceGroupe", true}}).inGroups);
  Theme t = decodeTheme(
      json{{"N", "9"}, {"L", "Fractions"}, {"Matiere", {{"V", {{"N", "1"}, {"L", "Maths"}}}}}});
  EXPECT_EQ(t.name, "Fractions");
  EXPECT_EQ(t.subject.name, "Maths");
}

TEST(Values, EncodeURIComponent) {
  // Escaping works on UTF-8 bytes, so the two bytes of é become two escapes.
  EXPECT_EQ(encodeURIComponent("a b/c?d=\xc3\xa9~*'()!"), "a%20b%2Fc%3Fd%3D%C3%A9~*'()!");
}

}  // namespace
}  // namespace brivel::pronote
