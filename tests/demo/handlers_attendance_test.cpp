// Roll-call sheets and their saves, report cards and their PDF link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "demo/school_report.hpp"
#include "pronote/attendance.hpp"
#include "pronote/crypto.hpp"
#include "pronote/errors.hpp"
#include "pronote/gradebook.hpp"
#include "school_fixture.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;
using nlohmann::json;

// Drives the roll-call and report-card handlers of the demo school as a client would: requests are
// built by the pronote functions, answered through call(), and decoded by the matching pronote
// decoder. The attendance tests pick a lesson from the shared school object, read its sheet, save
// changes, then read the sheet again or look straight into school.roll_calls. The helpers build
// the JSON of those saves, so a test only states which events it adds or removes. The report-card
// tests at the end compare decoded averages with service_average and decrypt the PDF link with the
// session's own key.
class AttendanceHandlers : public testing::SchoolHandlers {
 protected:
  // The date sent is midnight of the lesson's own day, because a sheet asked for on another day is
  // refused.
  pn::AttendanceSheet sheet(const Lesson& lesson) {
    return pn::decodeAttendanceSheet(call(
        pn::teacherAttendanceSheetRequest(teacher_ref(), lesson.id, client_date({lesson.day, 0}))));
  }
  // The entry period is exactly the lesson's first and last place, and the week number comes from
  // the lesson too, so a refusal seen in a test is due to the students it passes. An empty array
  // changes no mark and only sets the done flag.
  void save(const Lesson& lesson, json students, bool done = true) {
    pn::AttendanceSaveRequest request;
    request.courseId = lesson.id;
    request.appelFait = done;
    request.date = client_date({lesson.day, 0});
    request.placeSaisieDebut = week_place(lesson);
    request.placeSaisieFin = week_place(lesson, true);
    request.students = std::move(students);
    request.weekNumber = lesson.week;
    call(pn::teacherAttendanceSaveRequest(teacher_ref(), request, School::kBlocksPerDay));
  }
  // E is 2 on the student row while each event carries its own E: 1 for one being added, 3 for one
  // being removed. The other three lists are sent empty.
  static json student_entry(const pn::AttendanceStudent& student, json events) {
    return {{"N", student.id},
            {"L", student.name},
            {"E", 2},
            {"listeAbsences", std::move(events)},
            {"listePunitions", json::array()},
            {"listeDispenses", json::array()},
            {"listeDemandesDispense", json::array()}};
  }
  // Builds an event that spans the whole lesson. The caller picks a negative id, different for
  // each event of a save, as the event has no server id yet. Fields that belong to one type, such
  // as dureeRetard, are added afterwards by the caller.
  static json created(int id, int type, const Lesson& lesson) {
    return {{"N", id},
            {"G", type},
            {"E", 1},
            {"placeDebut", week_place(lesson)},
            {"placeFin", week_place(lesson, true)},
            {"ouverte", false}};
  }
  // A lesson of the morning of "today" that already took place, two blocks long when possible.
  const Lesson& past_lesson() {
    // Four conditions must hold together: not canceled, started before school.now, a roll call
    // already stored, and a day in the current school week. The stored roll call matters because
    // tests read school.roll_calls.at(lesson.id), which throws when there is none.
    return lesson_where([&](const Lesson& l) {
      return !l.canceled && school.lesson_start(l) < school.now && school.roll_calls.count(l.id) &&
             l.week == school.week_of(school.now.day);
    });
  }
  // Returns a reference into the sheet passed in, so that sheet must outlive the result. The sheet
  // must hold at least one student without events, because the search result is dereferenced
  // directly.
  const pn::AttendanceStudent& unmarked(const pn::AttendanceSheet& s) {
    return *std::find_if(s.students.begin(), s.students.end(),
                         [](const pn::AttendanceStudent& st) { return st.events.empty(); });
  }
};

// Takes the first roll call that has an absence, checks it and returns; falling out of the loop
// means the demo data has none, which is reported as a failure rather than a silent pass.
TEST_F(AttendanceHandlers, SheetCountsAndFlagsFollowTheRollCall) {
  // Look for a past roll call with at least one absence.
  for (const auto& [id, call] : school.roll_calls) {
    // Only marks of type 13 lower the present count. With 25 students, two marks of type 13 and
    // one of type 14, the sheet must show 23 present. Inside this loop the name call means the
    // roll call and hides the fixture's call().
    auto absent = std::count_if(call.marks.begin(), call.marks.end(),
                                [](const AttendanceMark& m) { return m.type == 13; });
    if (absent == 0) continue;
    const Lesson& lesson = *school.find_lesson(id);
    pn::AttendanceSheet s = sheet(lesson);
    EXPECT_EQ(s.totalCount, static_cast<int>(s.students.size()));
    EXPECT_EQ(s.presentCount, s.totalCount - absent);
    EXPECT_EQ(s.saveMetadata.placeSaisieDebut, week_place(lesson));
    EXPECT_EQ(s.saveMetadata.placeSaisieFin, week_place(lesson, true));
    EXPECT_EQ(s.saveMetadata.columns.size(), school.columns.size());
    return;
  }
  FAIL() << "no roll call with an absence";
}

TEST_F(AttendanceHandlers, TheLateArrivalIsNotOnRollCallsBeforeJoining) {
  // The late arrival is recognised by having a joining date, not by a fixed id.
  auto late = std::find_if(school.students.begin(), school.students.end(),
                           [](const Student& s) { return s.joined.has_value(); });
  auto on_roll = [&](const Lesson& lesson) {
    auto s = sheet(lesson);
    return std::any_of(s.students.begin(), s.students.end(),
                       [&](const pn::AttendanceStudent& st) { return st.id == late->id; });
  };
  const std::string& service = "SRV-4A";
  // The two searches split the lessons of one service at the joining date. The joining day itself
  // falls in the second half, so a lesson held that day already lists the student.
  EXPECT_FALSE(on_roll(lesson_where([&](const Lesson& l) {
    return l.service_id == service && !l.canceled && l.day < *late->joined;
  })));
  EXPECT_TRUE(on_roll(lesson_where([&](const Lesson& l) {
    return l.service_id == service && !l.canceled && l.day >= *late->joined;
  })));
}

TEST_F(AttendanceHandlers, MarksSavedAreReadBackAndCanBeRemoved) {
  const Lesson& lesson = past_lesson();
  pn::AttendanceSheet before = sheet(lesson);
  const pn::AttendanceStudent& absent = unmarked(before);
  // A copy, so that students can be dropped without disturbing the sheet that absent refers to.
  // What remains are students with no events other than the absent one, and two of them are needed
  // below.
  auto others = before.students;
  std::erase_if(others, [&](const auto& s) { return s.id == absent.id || !s.events.empty(); });
  ASSERT_GE(others.size(), 2u);
  json late = created(-1001, 14, lesson);
  late["dureeRetard"] = 12;
  // One save carries three students: an absence, a 12-minute late arrival, and two events of type
  // 45 for the same lesson. The four temporary ids, -1000 to -1003, are all different.
  save(lesson, json::array({student_entry(absent, json::array({created(-1000, 13, lesson)})),
                            student_entry(others[0], json::array({late})),
                            student_entry(others[1], json::array({created(-1002, 45, lesson),
                                                                  created(-1003, 45, lesson)}))}));
  pn::AttendanceSheet after = sheet(lesson);
  // Four events are added but the count drops by one, since a late or observed student still
  // counts as present.
  EXPECT_EQ(after.presentCount, before.presentCount - 1);
  // The lambda returns the student by value, so tardy and observed are copies.
  auto find = [&](const std::string& id) {
    return *std::find_if(after.students.begin(), after.students.end(),
                         [&](const auto& s) { return s.id == id; });
  };
  EXPECT_TRUE(find(absent.id).flags.absence);
  pn::AttendanceStudent tardy = find(others[0].id);
  EXPECT_TRUE(tardy.flags.retard);
  ASSERT_EQ(tardy.events.size(), 1u);
  EXPECT_EQ(tardy.events[0].retardMinutes, 12);
  // Two observations land in two different observation columns.
  pn::AttendanceStudent observed = find(others[1].id);
  EXPECT_TRUE(observed.flags.observations);
  EXPECT_TRUE(observed.flags.encouragements);

  const pn::AttendanceEvent& event = tardy.events[0];
  // Removal names the event by the id read back from the server, not by the temporary -1001 it was
  // created with, and repeats its type and places with E set to 3.
  save(lesson, json::array({student_entry(tardy, json::array({{{"N", event.id},
                                                               {"G", event.type},
                                                               {"E", 3},
                                                               {"placeDebut", event.placeDebut},
                                                               {"placeFin", event.placeFin},
                                                               {"ouverte", event.open},
                                                               {"tabAbs", json::array()}}}))}));
  pn::AttendanceSheet last = sheet(lesson);
  auto again = std::find_if(last.students.begin(), last.students.end(),
                            [&](const auto& s) { return s.id == others[0].id; });
  // Both the flag and the event list are checked, so a removal that left either behind would show.
  EXPECT_FALSE(again->flags.retard);
  EXPECT_TRUE(again->events.empty());
}

TEST_F(AttendanceHandlers, MarkingTheRollCallUndoneWithoutChangesKeepsTheMarks) {
  const Lesson& lesson = past_lesson();
  // The count is taken from the school itself before the save, so the comparison does not depend
  // on how a sheet is decoded.
  auto marks = school.roll_calls.at(lesson.id).marks.size();
  save(lesson, json::array(), false);
  EXPECT_FALSE(school.roll_calls.at(lesson.id).done);
  EXPECT_EQ(school.roll_calls.at(lesson.id).marks.size(), marks);
}

TEST_F(AttendanceHandlers, RefusedSavesLeaveTheRollCallAsItWas) {
  const Lesson& lesson = past_lesson();
  pn::AttendanceSheet before = sheet(lesson);
  const pn::AttendanceStudent& student = unmarked(before);
  // A copy of a real student with only the id changed, so the unknown id is the one thing wrong
  // with that case.
  pn::AttendanceStudent stranger = student;
  stranger.id = "ELV-999";
  // The two absences have different temporary ids, so they clash by type and place and not by id.
  json twice = json::array(
      {student_entry(student, json::array({created(-1, 13, lesson), created(-2, 13, lesson)}))});
  json outside = created(-1, 13, lesson);
  // Moves the start one place later than the lesson's and leaves the end alone.
  outside["placeDebut"] = week_place(lesson) + 1;
  struct Case {
    const char* what;
    json students;
  };
  const Case cases[] = {
      {"the same absence twice", twice},
      {"a student not on the roll",
       json::array({student_entry(stranger, json::array({created(-1, 13, lesson)}))})},
      {"an event outside the course",
       json::array({student_entry(student, json::array({outside}))})},
      {"removing an event that does not exist",
       json::array(
           {student_entry(student, json::array({{{"N", "EVT-none"}, {"G", 13}, {"E", 3}}}))})},
      {"an unknown column type",
       json::array({student_entry(student, json::array({created(-1, 99, lesson)}))})},
  };
  // Taken once before the loop: a refused save that still stored a mark would fail its own case
  // and, as the count stays off, the later ones too.
  auto marks = school.roll_calls.at(lesson.id).marks.size();
  for (const auto& c : cases) {
    EXPECT_THROW(save(lesson, c.students), ServerError) << c.what;
    EXPECT_EQ(school.roll_calls.at(lesson.id).marks.size(), marks) << c.what;
  }
  // A course asked for on another day is refused.
  EXPECT_THROW(call(pn::teacherAttendanceSheetRequest(
                   teacher_ref(), lesson.id, client_date({lesson.day + std::chrono::days{1}, 0}))),
               ServerError);
}

// Adds the reference forms the grade book requests need: a student with kind 4, and a period whose
// G is set to 2 whatever period_ref gave it.
class ReportCardHandlers : public testing::SchoolHandlers {
 protected:
  json student_ref(const Student& s) const { return {{"N", s.id}, {"G", 4}, {"L", s.name}}; }
  json period2(const char* id) const {
    json p = period_ref(id);
    p["G"] = 2;
    return p;
  }
};

TEST_F(ReportCardHandlers, ReportCardCarriesTheAveragesOfTheGradeBook) {
  const Student& student = *school.find_student(school.find_group("CLS-4B")->student_ids[2]);
  pn::ReportCard card = pn::decodeReportCard(
      call(pn::gradebookRequest(period2("PER-T1"), student_ref(student), group_ref("CLS-4B"))));
  ASSERT_FALSE(card.subjects.empty());
  const auto& maths = card.subjects.front();
  EXPECT_EQ(maths.subject.name, "MATHEMATIQUES");
  auto expected = service_average(school, *school.find_service("SRV-4B"),
                                  *school.find_period("PER-T1"), student.id);
  ASSERT_TRUE(expected.has_value());
  // The tolerance is half a hundredth, which lets through an average rounded to two decimals:
  // 12.3456 sent as 12.35 is off by 0.0044.
  EXPECT_NEAR(maths.averages.student, *expected, 0.005);
  EXPECT_LE(maths.averages.min, maths.averages.student);
  EXPECT_GE(maths.averages.max, maths.averages.student);
  EXPECT_EQ(maths.coef, 4);
  EXPECT_EQ(maths.teachers.at(0).name, school.teacher.name);
  EXPECT_FALSE(card.overallAssessments.empty());
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(card.graph.rfind("<svg", 0), 0u) << "the leading \\n is the client's to remove";

  pn::ReportCard later = pn::decodeReportCard(
      call(pn::gradebookRequest(period2("PER-T3"), student_ref(student), group_ref("CLS-4B"))));
  // A period without an average for the student decodes to NaN, which has to be tested with isnan
  // because NaN equals nothing, itself included.
  EXPECT_TRUE(std::isnan(later.subjects.front().averages.student));
}

TEST_F(ReportCardHandlers, NoStudentGivesTheUnavailablePageAndStrangersAreRefused) {
  // With no student the call itself succeeds and the decoder raises the error. For a student
  // outside the class or an unknown id, the call throws instead.
  json none = call(pn::gradebookRequest(period2("PER-T1"), json::object(), json::object()));
  EXPECT_THROW(pn::decodeReportCard(none), pn::PageUnavailableError);
  const Student& other = *school.find_student(school.find_group("CLS-5D")->student_ids[0]);
  EXPECT_THROW(
      call(pn::gradebookRequest(period2("PER-T1"), student_ref(other), group_ref("CLS-4A"))),
      ServerError);
  EXPECT_THROW(call(pn::gradebookRequest(period2("PER-T1"), {{"N", "ELV-999"}}, json::object())),
               ServerError);
}

TEST_F(ReportCardHandlers, PdfLinkIsBuiltUnderTheInstanceForThisSessionOnly) {
  // The session values are set before the request because the link depends on them: the id ends up
  // in the query, and the key and IV encrypt the file reference. The IV is 16 bytes, the AES block
  // size.
  session.id = 4321;
  session.aes_key = "cle de session";
  session.aes_iv = std::string(16, '\x07');
  json answer = call(pn::gradebookPDFRequest(period2("PER-T2")));
  const std::string url = pn::decodeGradebookPDF(answer, "http://127.0.0.1:1/pronote");
  const std::string start = "http://127.0.0.1:1/pronote/FichiersExternes/";
  const std::string end = "/Bulletins%20Trimestre%202.pdf?Session=4321";
  // Prefix and suffix are asserted first, since the key is then cut out as whatever lies between
  // them.
  ASSERT_EQ(url.rfind(start, 0), 0u) << url;
  ASSERT_EQ(url.substr(url.size() - end.size()), end) << url;
  // The key names the file under the session's own key and IV.
  const std::string key = url.substr(start.size(), url.size() - start.size() - end.size());
  // Comparing parsed JSON rather than text makes the order of the members irrelevant.
  EXPECT_EQ(json::parse(pn::decryptAES(key, session.aes_key, session.aes_iv)),
            json({{"N", "BULLETINS-PER-T2"}, {"Actif", true}}));
}

}  // namespace
}  // namespace brivel::demo
