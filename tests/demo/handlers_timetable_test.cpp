// The week timetable, read by week number or by date and decoded by the client.
#include <gtest/gtest.h>

#include <algorithm>

#include "pronote/timetable.hpp"
#include "school_fixture.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;

// Adds the two pieces every test here needs: the calendar the decoder reads times from, and a week
// read that passes through the client's request builder, the handler and the client's decoder.
class TimetableHandlers : public testing::SchoolHandlers {
 protected:
  // Built from the same School the handlers answer from, so decoded and expected times share one
  // first Monday, one block count and one list of block endings.
  pn::TimetableCalendar calendar() const {
    pn::TimetableCalendar c;
    c.firstMonday = client_date({school.first_monday, 0});
    c.blocksPerDay = School::kBlocksPerDay;
    c.endings = school.block_endings();
    return c;
  }
  pn::Timetable week(int number) {
    return pn::decodeTimetable(call(pn::timetableFromWeekRequest(teacher_ref(), number)),
                               calendar());
  }
};

TEST_F(TimetableHandlers, AWeekDecodesToTheSchoolsLessonsWithTheirTimes) {
  int number = school.week_of(school.now.day);
  pn::Timetable timetable = week(number);
  auto lessons = school.lessons_of_week(number);
  // Stops the test on a mismatch, because the loop uses one index for both lists. That pairing
  // also requires the answer to keep the order of lessons_of_week.
  ASSERT_EQ(timetable.classes.size(), lessons.size());
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    const auto& entry = timetable.classes[i];
    const Lesson& lesson = *lessons[i];
    SCOPED_TRACE(lesson.id);
    EXPECT_EQ(entry.is, "lesson");
    EXPECT_EQ(entry.weekNumber, number);
    EXPECT_EQ(entry.startDate, client_date(school.lesson_start(lesson)));
    // No end is sent: the client reads it from the block endings, two-hour lessons included.
    EXPECT_EQ(entry.endDate, client_date(school.lesson_end(lesson)));
    EXPECT_EQ(entry.blockPosition, week_place(lesson));
    EXPECT_EQ(entry.canceled, lesson.canceled);
    EXPECT_EQ(entry.test, lesson.test);
    ASSERT_TRUE(entry.subject.has_value());
    EXPECT_EQ(entry.groupNames, std::vector<std::string>{view_of(school, lesson).group->name});
    EXPECT_EQ(entry.classrooms, std::vector<std::string>{lesson.room});
    // Checked in both directions: a lesson with a cahier entry must carry a resource ID, and a
    // lesson without one must not.
    EXPECT_EQ(entry.lessonResourceID.has_value(), school.cahier.count(lesson.id) == 1);
  }
}

TEST_F(TimetableHandlers, TheCanceledLessonHidesBehindItsReplacementOnlyWhenAskedTo) {
  pn::Timetable timetable = week(school.week_of(school.now.day));
  auto canceled = std::count_if(timetable.classes.begin(), timetable.classes.end(),
                                [](const pn::TimetableEntry& e) { return e.canceled; });
  // The size difference of one further down rests on this count.
  EXPECT_EQ(canceled, 1);
  // parseTimetable changes the timetable it is given, so a copy is taken first and both option
  // sets start from the same decoded week.
  pn::Timetable kept = timetable;
  pn::TimetableOptions superposed;
  superposed.withSuperposedCanceledClasses = true;
  pn::parseTimetable(kept, School::kBlocksPerDay, superposed);
  EXPECT_EQ(kept.classes.size(), timetable.classes.size());
  pn::parseTimetable(timetable, School::kBlocksPerDay);
  EXPECT_EQ(timetable.classes.size(), kept.classes.size() - 1);
  EXPECT_TRUE(std::none_of(timetable.classes.begin(), timetable.classes.end(),
                           [](const pn::TimetableEntry& e) { return e.canceled; }));
  // Only the canceled entry may go. An entry with a status of its own, here a change of room, has
  // to survive the same pass; status is optional and is tested before it is read.
  EXPECT_TRUE(std::any_of(
      timetable.classes.begin(), timetable.classes.end(),
      [](const pn::TimetableEntry& e) { return e.status && *e.status == "Changement de salle"; }));
}

TEST_F(TimetableHandlers, ByDateGivesTheWeekOfThatDate) {
  // The fixture's today is a Wednesday, so this is a day in the middle of the week: the handler
  // has to find the week around the date, not merely accept a Monday.
  Moment thursday{school.now.day + std::chrono::days{1}, 0};
  auto by_date = pn::decodeTimetable(
      call(pn::timetableFromIntervalsRequest(teacher_ref(), client_date(thursday))), calendar());
  auto by_number = week(school.week_of(thursday.day));
  ASSERT_EQ(by_date.classes.size(), by_number.classes.size());
  for (std::size_t i = 0; i < by_date.classes.size(); ++i) {
    EXPECT_EQ(by_date.classes[i].id, by_number.classes[i].id);
  }
}

TEST_F(TimetableHandlers, HolidayAndOutOfYearWeeksAreEmpty) {
  // Weeks 8 and 17 are holidays inside the year, 0 comes before the first Monday and the last is
  // one past the end. Each must answer with an empty list; a ServerError would escape from week()
  // and fail the test.
  for (int number : {8, 17, 0, school.last_week + 1}) {
    EXPECT_TRUE(week(number).classes.empty()) << "week " << number;
  }
}

TEST_F(TimetableHandlers, RequestsForSomeoneElseOrWithoutAWeekAreRefused) {
  nlohmann::json other = teacher_ref();
  other["N"] = "PROF-2";
  EXPECT_THROW(call(pn::timetableFromWeekRequest(other, 10)), ServerError);
  nlohmann::json no_week = pn::timetableFromWeekRequest(teacher_ref(), 10).data;
  // Both spellings of the key are removed. Erasing a key that is absent does nothing, so the test
  // holds whichever one the builder writes.
  no_week.erase("numeroSemaine");
  no_week.erase("NumeroSemaine");
  EXPECT_THROW(call("PageEmploiDuTemps", no_week, 16), ServerError);
  // The data is left as the builder makes it, so the refusal has to come from the tab number.
  EXPECT_THROW(call("PageEmploiDuTemps", pn::timetableFromWeekRequest(teacher_ref(), 10).data, 23),
               ServerError);
}

}  // namespace
}  // namespace brivel::demo
