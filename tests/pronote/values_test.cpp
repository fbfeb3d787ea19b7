#include "pronote/values.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "pronote/errors.hpp"

namespace brivel::pronote {
namespace {

// Local-time rules are checked in the school's zone, whatever the machine's.
class ParisTime : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "Europe/Paris", 1);
    tzset();
  }
};
const auto* const kParis = ::testing::AddGlobalTestEnvironment(new ParisTime);

struct RangeCase {
  std::string text;
  std::vector<int> values;
};

TEST(Values, ParseRange) {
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
  EXPECT_THROW(parseRange("[a..b]"), std::invalid_argument);
}

// A range text from a server could ask for billions of items (or overflow while counting them).
TEST(Values, ParseRangeRefusesMoreThanTheBound) {
  EXPECT_EQ(parseRange("[1..100000]").size(), kMaxRangeItems);
  for (const char* text : {"[1..100001]", "[0..99999,5]", "[-2147483648..2147483647]",
                           "[1..60000,1..60000]"}) {
    EXPECT_THROW(parseRange(text), OversizedAnswerError) << text;
  }
}

TEST(Values, FormatRangeMergesRunsAndRoundTrips) {
  EXPECT_EQ(formatRange({15, 12, 13, 14}), "[12..15]");
  EXPECT_EQ(formatRange({12}), "[12]");
  EXPECT_EQ(formatRange({1, 3, 4, 5, 9, 9}), "[1,3..5,9]");
  EXPECT_EQ(formatRange({}), "[]");
  EXPECT_EQ(parseRange(formatRange({1, 3, 4, 5, 9})), (std::vector<int>{1, 3, 4, 5, 9}));
}

Clock fixedClock(int year) {
  return [year] { return localDate(year, 6, 1); };
}

struct DateCase {
  std::string text;
  Date expected;
};

TEST(Values, DecodePronoteDateForms) {
  const std::vector<DateCase> cases = {
      {"05/09/2025", localDate(2025, 9, 5)},
      {"05/09/2025 08:30:15", localDate(2025, 9, 5, 8, 30, 15)},
      {"03/02/25 14h05", localDate(2025, 2, 3, 14, 5)},
      {"12/09/24 08h30", localDate(2024, 9, 12, 8, 30)},
      // Summer and winter offsets both come from the zone.
      {"01/07/2025 12:00:00", Date(std::chrono::seconds(1751364000))},
      {"01/01/2025 12:00:00", Date(std::chrono::seconds(1735729200))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodePronoteDate(c.text, fixedClock(2026)), c.expected) << c.text;
  }
  // The two-digit year takes the clock's century.
  EXPECT_EQ(decodePronoteDate("03/02/25 14h05", fixedClock(2188)), localDate(2125, 2, 3, 14, 5));
}

TEST(Values, DecodePronoteDateRejectsOtherForms) {
  for (const char* text : {"2025-02-03", "5/9/2025", "05/09/2025 08:30", "05/09/2025T08:30:15",
                           "03/02/25 14:05", "05/09/2025 ", "aa/bb/cccc", ""}) {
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
  EXPECT_EQ(typedDate(localDate(2025, 9, 5)), (json{{"_T", 7}, {"V", "5/9/2025 0:0:0"}}));
}

TEST(Values, WeekNumbers) {
  const Date firstMonday = localDate(2025, 9, 1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 9, 1), firstMonday), 1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 8, 31), firstMonday), 0);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 8, 25), firstMonday), 0);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 8, 24, 23, 59), firstMonday), -1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 9, 7, 23, 59), firstMonday), 1);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 9, 8), firstMonday), 2);
  // Monday after the end of summer time (26 October 2025): still a whole week number.
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 10, 27), firstMonday), 9);
  EXPECT_EQ(translateToWeekNumber(localDate(2025, 10, 26, 23, 30), firstMonday), 8);
}

TEST(Values, IsoDatesRoundTrip) {
  Date d = Date(std::chrono::milliseconds(1757053800123));
  EXPECT_EQ(formatIsoDate(d), "2025-09-05T06:30:00.123Z");
  EXPECT_EQ(parseIsoDate("2025-09-05T06:30:00.123Z"), d);
  EXPECT_EQ(parseIsoDate("2025-09-05T06:30:00Z"), Date(std::chrono::seconds(1757053800)));
  EXPECT_THROW(parseIsoDate("05/09/2025"), std::invalid_argument);
  EXPECT_EQ(json(d).get<Date>(), d);
}

TEST(Values, EntityRefsAndWrappedValues) {
  EXPECT_EQ(entityRef("12", 1, "3A"), (json{{"N", "12"}, {"G", 1}, {"L", "3A"}}));
  EXPECT_EQ(entityRef("12"), (json{{"N", "12"}}));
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
  EXPECT_EQ(encodeURIComponent("a b/c?d=\xc3\xa9~*'()!"), "a%20b%2Fc%3Fd%3D%C3%A9~*'()!");
}

}  // namespace
}  // namespace brivel::pronote
