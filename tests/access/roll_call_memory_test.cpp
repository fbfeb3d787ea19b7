/*
 * Checks a memory of roll calls keyed by profile, course and calendar day, which answers true,
 * false or nothing when none was saved. The same saved values are read back for one course through
 * recalled and for a whole day through ofDay.
 */
#include "access/roll_call_memory.hpp"

#include <gtest/gtest.h>

namespace brivel::access {
namespace {

using pronote::localDate;

TEST(RollCallMemory, UnknownUntilSavedThenTheLastSavedValue) {
  RollCallMemory memory;
  const auto day = localDate(2026, 12, 15);
  EXPECT_EQ(memory.recalled("p1", "c1", day), std::nullopt);

  // The lesson's start time does not matter: a day is a day.
  memory.remember("p1", "c1", localDate(2026, 12, 15, 10, 0), true);
  EXPECT_EQ(memory.recalled("p1", "c1", day), true);
  // Saving again under the same key replaces the value, and a stored false must not read as
  // nullopt.
  memory.remember("p1", "c1", day, false);
  EXPECT_EQ(memory.recalled("p1", "c1", day), false);
}

TEST(RollCallMemory, KeptApartByProfileCourseAndDay) {
  RollCallMemory memory;
  // Course c3 is saved under p2 alone, so asking p1 for it must give nothing.
  memory.remember("p1", "c1", localDate(2026, 12, 15), true);
  memory.remember("p1", "c2", localDate(2026, 12, 15), false);
  memory.remember("p1", "c1", localDate(2026, 12, 16), true);
  memory.remember("p2", "c3", localDate(2026, 12, 15), true);

  struct Case {
    const char* profile;
    const char* course;
    int day;
    std::optional<bool> expected;
  } cases[] = {
      {"p1", "c1", 15, true}, {"p1", "c2", 15, false}, {"p1", "c1", 16, true},
      {"p1", "c2", 16, std::nullopt}, {"p2", "c1", 15, std::nullopt}, {"p1", "c3", 15, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(memory.recalled(c.profile, c.course, localDate(2026, 12, c.day)), c.expected)
        << c.profile << " " << c.course << " " << c.day;

  using Day = std::map<std::string, bool>;
  // The map is keyed by the bare course; c1 of the 16th is left out.
  EXPECT_EQ(memory.ofDay("p1", localDate(2026, 12, 15)), (Day{{"c1", true}, {"c2", false}}));
  EXPECT_EQ(memory.ofDay("p2", localDate(2026, 12, 15)), (Day{{"c3", true}}));
  EXPECT_EQ(memory.ofDay("p2", localDate(2026, 12, 16)), Day{});
  // A profile key that is a prefix of another never reads its neighbour's roll calls.
  EXPECT_EQ(memory.ofDay("p", localDate(2026, 12, 15)), Day{});
}

}  // namespace
}  // namespace brivel::access
