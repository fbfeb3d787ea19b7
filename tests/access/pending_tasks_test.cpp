/*
 * Checks which lessons of a week are reported as lacking their cahier entry at a given moment, and
 * the JSON written for each. The week varies one lesson helper, so each entry left out has a
 * single reason: not started, already written, canceled or not a lesson.
 */
#include "access/pending_tasks.hpp"

#include <gtest/gtest.h>

namespace brivel::access {
namespace {

using json = nlohmann::json;

// 09/03/2026 is a Monday; school wall-clock readings.
pronote::Date march(int day, int hour, int minute = 0) {
  return pronote::localDate(2026, 3, day, hour, minute);
}

// Has no lessonResourceID, so it counts as pending once its start has passed, unless a test
// changes it.
pronote::TimetableEntry lesson(std::string id, int day, int hour) {
  pronote::TimetableEntry e;
  e.is = "lesson";
  e.id = std::move(id);
  e.startDate = march(day, hour);
  e.endDate = march(day, hour + 1);
  e.subject = pronote::Subject{"S1", "Mathématiques", false};
  e.groupNames = {"4A", "4B"};
  return e;
}

TEST(PendingTasks, StartedLessonsWithoutCahierEntryInStartOrder) {
  auto withEntry = lesson("written", 9, 8);
  withEntry.lessonResourceID = "R1";
  auto canceled = lesson("canceled", 9, 10);
  canceled.canceled = true;
  auto activity = lesson("outing", 9, 11);
  activity.is = "activity";
  auto noGroups = lesson("tuesday", 10, 9);
  noGroups.groupNames.clear();
  noGroups.subject.reset();

  // Tuesday is listed before Monday, so the expected order can only come from sorting by start.
  const std::vector<pronote::TimetableEntry> week = {
      lesson("later", 11, 14),  // starts after now
      noGroups,
      lesson("monday", 9, 9),
      withEntry,
      canceled,
      activity,
      lesson("now", 11, 10),  // started at 10:00, now is 10:30
  };
  // The lesson of 10:00 to 11:00 is still running at 10:30 and is reported: the start counts, not
  // the end.
  const json out = pendingTasksOf(week, march(11, 10, 30));

  ASSERT_EQ(out["pendingCahier"].size(), 3u);
  EXPECT_EQ(out["pendingCahier"][0],
            (json{{"id", "monday"},
                  {"startDate", "09/03/2026 09:00"},
                  {"time", "09:00 - 10:00"},
                  {"subject", "Mathématiques"},
                  {"className", "4A, 4B"}}));
  // Without groups there is no class name; without a subject an empty one.
  EXPECT_EQ(out["pendingCahier"][1],
            (json{{"id", "tuesday"},
                  {"startDate", "10/03/2026 09:00"},
                  {"time", "09:00 - 10:00"},
                  {"subject", ""}}));
  EXPECT_EQ(out["pendingCahier"][2]["id"], "now");
  EXPECT_FALSE(out.contains("pendingAttendance"));
}

TEST(PendingTasks, AnEmptyWeekHasNothingPending) {
  // The key stays present with an empty array.
  EXPECT_EQ(pendingTasksOf({}, march(9, 8)), (json{{"pendingCahier", json::array()}}));
}

}  // namespace
}  // namespace brivel::access
