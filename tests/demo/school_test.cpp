/*
 * Checks the generated sample school as plain data, without going through a handler. The
 * generation tests build their own School from fixed_options, some with another seed, day or time,
 * so no state passes from one to the next. They then walk its lists and follow ids between
 * lessons, services, periods and students to check the rules the rest of the demo relies on.
 * Report cards are computed from that same data and compared with the grade book. The last test
 * needs no school and covers the reading and writing of dates.
 */
#include "demo/school.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "demo/school_report.hpp"
#include "school_fixture.hpp"

namespace brivel::demo {
namespace {

using testing::fixed_options;

// Everything a client could see of a school, as one comparable text.
std::string fingerprint(const School& school) {
  // Values are joined in list order, so two schools match only if their records also come in the
  // same order. front() requires every thread to have at least one participant.
  std::string text;
  for (const auto& s : school.students) text += s.id + s.name + s.class_id + "|";
  for (const auto& l : school.lessons) {
    text += l.id + date_text(l.day) + std::to_string(l.block) + l.service_id + l.status + "|";
  }
  for (const auto& w : school.graded_works) {
    for (const auto& g : w.grades) text += g.value + ",";
  }
  for (const auto& [id, call] : school.roll_calls) {
    for (const auto& m : call.marks) text += id + m.student_id + m.column_id + "|";
  }
  for (const auto& t : school.threads) text += t.subject + t.participant_ids.front() + "|";
  return text;
}

TEST(SchoolGeneration, SameSeedAndDayGiveTheSameSchoolAndAnotherSeedAnother) {
  School first(fixed_options(7)), again(fixed_options(7)), other(fixed_options(8));
  EXPECT_EQ(fingerprint(first), fingerprint(again));
  // A generator that ignored its seed would pass the check above; this one catches it.
  EXPECT_NE(fingerprint(first), fingerprint(other));
}

TEST(SchoolGeneration, ClassesAndGroupsHoldTwentyToThirtyTwoDistinctStudents) {
  // One seed could meet the bounds by chance, so several are tried.
  for (std::uint32_t seed : {1u, 2u, 3u, 4242u}) {
    School school(fixed_options(seed));
    int classes = 0, groups = 0;
    std::set<std::string> names;
    // A set keeps one copy of each name, so a smaller set than the student list means a duplicate.
    for (const auto& s : school.students) names.insert(s.name);
    EXPECT_EQ(names.size(), school.students.size()) << "two students share a name";
    for (const auto& group : school.groups) {
      (group.kind == 1 ? classes : groups)++;
      EXPECT_GE(group.student_ids.size(), 20u) << group.name;
      EXPECT_LE(group.student_ids.size(), 32u) << group.name;
      // Groups hold ids, but roll order goes by name, so each id is resolved before comparing. The
      // result is dereferenced, so every id in a group must belong to a student.
      EXPECT_TRUE(std::is_sorted(group.student_ids.begin(), group.student_ids.end(),
                                 [&](const std::string& a, const std::string& b) {
                                   return school.find_student(a)->name <
                                          school.find_student(b)->name;
                                 }))
          << group.name << " is not in roll order";
    }
    EXPECT_GE(classes, 4);
    EXPECT_GE(groups, 2);
  }
}

TEST(SchoolGeneration, TheLateStudentHasNoGradeBeforeJoiningAndGradesAfter) {
  School school(fixed_options());
  // The late arrival is recognised by having a joining date at all, which is optional on a
  // student.
  auto late = std::find_if(school.students.begin(), school.students.end(),
                           [](const Student& s) { return s.joined.has_value(); });
  ASSERT_NE(late, school.students.end());
  int before = 0, after = 0;
  for (const auto& work : school.graded_works) {
    for (const auto& grade : work.grades) {
      if (grade.student_id != late->id) continue;
      // Strictly earlier: work dated on the joining day itself counts as after. For earlier work
      // the student still has a grade record, but its value is empty.
      if (work.date < *late->joined) {
        EXPECT_EQ(grade.value, "") << work.id;
        ++before;
      } else {
        ++after;
      }
    }
  }
  // With no earlier work the loop would have checked nothing, so both counts must be above zero.
  EXPECT_GT(before, 0) << "no grade book shows the late arrival";
  EXPECT_GT(after, 0);
}

TEST(SchoolGeneration, FirstMondayIsTheFirstMondayOfSeptemberOfTheCurrentSchoolYear) {
  struct Case {
    Day today;
    Day first_monday;
  };
  // In the last case September opens on a Friday, so its first Monday is the 4th, and a day in
  // July still belongs to the year begun the September before.
  const Case cases[] = {
      {make_day(2025, 12, 10), make_day(2025, 9, 1)},  // 1 September 2025 is a Monday
      {make_day(2026, 3, 2), make_day(2025, 9, 1)},    // spring belongs to the year before
      {make_day(2026, 8, 20), make_day(2025, 9, 1)},   // the summer goes on with the year before
      {make_day(2026, 9, 7), make_day(2026, 9, 7)},    // until the first Monday of September
      {make_day(2024, 7, 31), make_day(2023, 9, 4)},
  };
  for (const auto& c : cases) {
    SchoolOptions options = fixed_options();
    options.today = c.today;
    School school(options);
    EXPECT_EQ(date_text(school.first_monday), date_text(c.first_monday))
        << "today " << date_text(c.today);
    // Weeks turn over on Monday and count from 1: the Sunday just before the first Monday is
    // already week 0, and seven days after it week 2 begins.
    EXPECT_EQ(school.week_of(c.first_monday), 1);
    EXPECT_EQ(school.week_of(c.first_monday - std::chrono::days{1}), 0);
    EXPECT_EQ(school.week_of(c.first_monday + std::chrono::days{7}), 2);
  }
}

// Whatever the day, the demonstration shows a term in progress: graded work in every service
// and report cards for the current period, lessons this week with the one under way still open
// (no cahier entry, no roll call), and unread messages.
TEST(SchoolGeneration, TheSchoolIsLaidOutAroundToday) {
  struct Case {
    const char* what;
    Day today;
    int now_minutes;
  };
  const Case cases[] = {
      {"second day of a trimester", make_day(2025, 12, 2), 10 * 60 + 30},
      {"a week of the autumn holidays", make_day(2025, 10, 22), 9 * 60},
      {"the summer", make_day(2026, 8, 12), 11 * 60},
      {"the first lesson of a Monday", make_day(2026, 3, 2), 8 * 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SchoolOptions options = fixed_options();
    options.today = c.today;
    options.now_minutes = c.now_minutes;
    School school(options);

    // Both ends of a period are included, and some period of kind 2 has to cover today in every
    // case, the summer one too.
    const Period* current = nullptr;
    for (const auto& p : school.periods)
      if (p.kind == 2 && p.start <= c.today && c.today <= p.end) current = &p;
    ASSERT_NE(current, nullptr);
    for (const auto& service : school.services) {
      // A work counts only if it belongs to the current period, is dated no later than today and
      // holds at least one non-empty value; a column of blanks is not enough.
      bool graded = std::any_of(
          school.graded_works.begin(), school.graded_works.end(), [&](const GradedWork& w) {
            return w.service_id == service.id && w.period_id == current->id &&
                   w.date <= c.today &&
                   std::any_of(w.grades.begin(), w.grades.end(),
                               [](const Grade& g) { return !g.value.empty(); });
          });
      EXPECT_TRUE(graded) << service.id;
    }
    const Student& student = school.students.front();
    const ReportCardData card = report_card(school, student, *current);
    EXPECT_TRUE(std::any_of(card.lines.begin(), card.lines.end(),
                            [](const ReportLine& l) { return l.student.has_value(); }));

    const int week = school.week_of(c.today);
    // Asked of the autumn holiday and summer days as well, so the generator must place lessons in
    // today's week whatever the season.
    ASSERT_FALSE(school.lessons_of_week(week).empty());
    const Lesson* started = nullptr;
    // Each match replaces the one before, so this ends on the latest lesson begun, provided the
    // list is in time order. The start is compared with <=, so at 8:00 a lesson starting at 8:00
    // counts.
    for (const auto& lesson : school.lessons)
      if (!lesson.canceled && school.lesson_start(lesson) <= school.now) started = &lesson;
    ASSERT_NE(started, nullptr);
    // In the Monday 8:00 case this fails unless a lesson has begun that very morning, since the
    // latest one would then be from the week before.
    EXPECT_EQ(started->week, week);
    EXPECT_EQ(school.cahier.count(started->id), 0u);
    EXPECT_EQ(school.roll_calls.count(started->id), 0u);
    const Lesson* before = school.previous_lesson(*started);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(school.cahier.count(before->id), 1u) << "earlier lessons keep their entries";

    bool unread = false;
    for (const auto& thread : school.threads)
      for (const auto& message : thread.messages) unread = unread || message.unread;
    EXPECT_TRUE(unread);
  }
}

TEST(SchoolGeneration, EveryTeachingWeekHasACanceledLessonWithItsReplacementATestAndAStatus) {
  School school(fixed_options());
  int teaching_weeks = 0;
  for (int week = 1; week <= school.last_week; ++week) {
    auto lessons = school.lessons_of_week(week);
    // Weeks without lessons are the holidays; they are skipped and left out of the total checked
    // at the end.
    if (lessons.empty()) continue;
    ++teaching_weeks;
    std::vector<const Lesson*> canceled;
    int tests = 0, statuses = 0;
    for (const Lesson* l : lessons) {
      if (l->canceled) canceled.push_back(l);
      tests += l->test;
      // A canceled lesson's own status does not count: another lesson of the week must carry one.
      statuses += !l->canceled && !l->status.empty();
      EXPECT_FALSE(school.is_holiday(l->day)) << l->id;
      EXPECT_LT(weekday_index(l->day), 5) << l->id;
      // A lesson must end within its day: one of two blocks can start no later than block
      // kBlocksPerDay - 2.
      EXPECT_LE(l->block + l->length, School::kBlocksPerDay) << l->id;
    }
    // Exactly one, and fatal otherwise, because the search below reads canceled[0].
    ASSERT_EQ(canceled.size(), 1u) << "week " << week;
    // The replacement fills the same day, block and length as the canceled lesson; what sets it
    // apart is its service, checked below.
    auto replacement = std::find_if(lessons.begin(), lessons.end(), [&](const Lesson* l) {
      return !l->canceled && l->day == canceled[0]->day && l->block == canceled[0]->block &&
             l->length == canceled[0]->length;
    });
    ASSERT_NE(replacement, lessons.end()) << "week " << week;
    EXPECT_NE((*replacement)->service_id, canceled[0]->service_id);
    EXPECT_GE(tests, 1) << "week " << week;
    EXPECT_GE(statuses, 1) << "week " << week;
  }
  // Thirty-six weeks of lessons: forty-four weeks of school less four fortnights of holidays.
  EXPECT_EQ(teaching_weeks, 36);
}

TEST(SchoolGeneration, GradeBooksUseDecimalCommasAndEverySpecialValue) {
  School school(fixed_options());
  std::set<std::string> specials;
  bool comma = false;
  for (const auto& work : school.graded_works) {
    EXPECT_LE(work.date, school.now.day) << "a grade in the future: " << work.id;
    for (const auto& grade : work.grades) {
      if (grade.value.find(',') != std::string::npos) comma = true;
      // Special values are those that do not start with a digit: "|1" is collected, "12,5" is not,
      // and blanks are left out. The cast matters because isdigit is undefined for negative char
      // values.
      if (!grade.value.empty() && !std::isdigit(static_cast<unsigned char>(grade.value[0]))) {
        specials.insert(grade.value);
      }
    }
  }
  EXPECT_TRUE(comma);
  for (const char* value : {"Abs", "N.Not", "|1", "N.Rdu"})
    EXPECT_TRUE(specials.count(value)) << value;
}

TEST(SchoolGeneration, ReportCardAveragesFollowTheGradeBook) {
  School school(fixed_options());
  const Group& cls = *school.find_group("CLS-4B");
  const Student& student = *school.find_student(cls.student_ids.front());
  const Period& first = *school.find_period("PER-T1");
  ReportCardData card = report_card(school, student, first);
  auto maths = std::find_if(card.lines.begin(), card.lines.end(),
                            [](const ReportLine& l) { return l.subject.id == "MAT-MATHS"; });
  ASSERT_NE(maths, card.lines.end());
  // The card must show the very figure service_average gives for the same service, period and
  // student, so the two cannot drift apart.
  EXPECT_EQ(maths->student,
            service_average(school, *school.find_service("SRV-4B"), first, student.id));
  for (const auto& line : card.lines) {
    // Lines without an average are passed over because the checks below dereference it. Where
    // there is one, min and max must be set too, and must enclose it.
    if (!line.student) continue;
    EXPECT_LE(*line.min, *line.student) << line.subject.name;
    EXPECT_GE(*line.max, *line.student) << line.subject.name;
    EXPECT_FALSE(line.appraisals.empty());
  }
  // Nothing is graded yet in the third trimester: the teacher's subjects have no average.
  ReportCardData later = report_card(school, student, *school.find_period("PER-T3"));
  // Reads only the first line, so it depends on the teacher's subjects opening the card.
  EXPECT_FALSE(later.lines.front().student.has_value());
}

TEST(SchoolDates, MomentsReadTheSentAndTheWrittenForms) {
  struct Case {
    const char* text;
    std::optional<std::string> written;  // none when the text must be refused
  };
  // Reading accepts days and months without leading zeros and a missing time; writing pads and
  // always adds the time. Refused are the year-first form, a day the month lacks, hour 25, a time
  // without seconds and empty text.
  const Case cases[] = {
      {"5/9/2025 0:0:0", "05/09/2025 00:00:00"},
      {"05/09/2025", "05/09/2025 00:00:00"},
      {"17/03/2026 14:05:00", "17/03/2026 14:05:00"},
      {"2025-09-05", std::nullopt},
      {"31/02/2025", std::nullopt},
      {"05/09/2025 25:00:00", std::nullopt},
      {"05/09/2025 08:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto moment = parse_moment(c.text);
    // Fatal, so that whenever a moment was read the case also has a written form to dereference.
    ASSERT_EQ(moment.has_value(), c.written.has_value()) << c.text;
    if (moment) {
      EXPECT_EQ(date_time_text(*moment), *c.written) << c.text;
    }
  }
}

}  // namespace
}  // namespace brivel::demo
