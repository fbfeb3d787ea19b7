// The sample school through the running demo instance: signed-in sessions over loopback, the
// client's own request builders and decoders, and writes of one session read by another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "demo/instance.hpp"
#include "demo/school.hpp"
#include "pronote/attendance.hpp"
#include "pronote/classes.hpp"
#include "pronote/discussions.hpp"
#include "pronote/grades.hpp"
#include "pronote/operations.hpp"
#include "pronote/timetable.hpp"
#include "wire_client.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;
using nlohmann::json;
using testing::shared_demo_instance;

// Runs each test once per mount path, given as the parameter. Requests go through a WireClient,
// while expected values are read straight from the instance's School in the same process.
class SchoolOverLoopback : public ::testing::TestWithParam<const char*> {
 protected:
  // A signed-in teacher session on the mount under test.
  testing::WireClient signed_in() {
    testing::WireClient client(shared_demo_instance(), GetParam());
    auto result = client.open_and_sign_in("demo", "demo");
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a client.
    EXPECT_TRUE(result.challenge_solved);
    return client;
  }
  // Key names differ between mounts, so the payload is built, and the answer's data looked up,
  // with the names held by this client. at() throws when the data is absent instead of passing on
  // a null.
  static json data_of(testing::WireClient& client, const pn::OperationRequest& request) {
    return client.call(request.function, pn::operationPayload(client.names, request))
        .at(client.names.data);
  }
  School& school() { return *shared_demo_instance().school(); }
  json teacher() {
    return {{"G", school().teacher.kind}, {"L", school().teacher.name}, {"N", school().teacher.id}};
  }
  // Moment counts minutes from midnight: 630 becomes hour 10, minute 30.
  static pn::Date local(Moment moment) {
    std::chrono::year_month_day ymd{moment.day};
    return pn::localDate(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()), moment.minutes / 60,
                         moment.minutes % 60);
  }
};

TEST_P(SchoolOverLoopback, ReadsReturnTheSampleSchool) {
  auto client = signed_in();
  json general = client.instance_parameters().at("General");
  EXPECT_EQ(general["PremierLundi"]["V"], date_text(school().first_monday));
  EXPECT_EQ(general["ListePeriodes"].size(), school().periods.size());

  auto classes = pn::decodeClassList(data_of(client, pn::teacherClassesBootstrapRequest()));
  EXPECT_EQ(classes.size(), school().groups.size());

  // A teaching week of the year: the first week always has lessons.
  pn::TimetableCalendar calendar{local({school().first_monday, 0}), School::kBlocksPerDay,
                                 school().block_endings()};
  auto timetable =
      pn::decodeTimetable(data_of(client, pn::timetableFromWeekRequest(teacher(), 1)), calendar);
  EXPECT_EQ(timetable.classes.size(), school().lessons_of_week(1).size());
  // Without this, the size comparison above would also hold for two empty lists.
  EXPECT_FALSE(timetable.classes.empty());

  // The class comes from the school's first group, but the period and service are written out as
  // fixed ids, so a change to those ids in the generator has to be followed here.
  const Group& cls = school().groups.front();
  auto page = pn::decodeGradesPage(data_of(
      client, pn::teacherGradesRequest({{"N", cls.id}, {"G", 1}, {"L", cls.name}},
                                       {{"N", "PER-Y"}, {"G", 1}, {"L", "Année"}},
                                       {{"N", "SRV-4A"}, {"G", 0}, {"L", "MATHEMATIQUES"}})));
  EXPECT_EQ(page.students.size(), cls.student_ids.size());

  pn::DiscussionCache cache;
  auto list =
      pn::decodeDiscussions(data_of(client, pn::discussionsRequest()), cache, local(school().now));
  EXPECT_GE(list.items.size(), 5u);
}

TEST_P(SchoolOverLoopback, AWriteOfOneSessionIsReadByAnother) {
  auto writer = signed_in();
  const Lesson* lesson = nullptr;
  // Takes the first lesson of week 1 that is not canceled, in list order; the ASSERT after the
  // loop guards the dereferences that follow.
  for (const auto& l : school().lessons) {
    if (!l.canceled && l.week == 1) {
      lesson = &l;
      break;
    }
  }
  ASSERT_NE(lesson, nullptr);
  pn::Date day = local({lesson->day, 0});
  auto before = pn::decodeAttendanceSheet(
      data_of(writer, pn::teacherAttendanceSheetRequest(teacher(), lesson->id, day)));
  ASSERT_FALSE(before.students.empty());
  // The first student present without any mark is marked late.
  const pn::AttendanceStudent* student = nullptr;
  // Chosen by an empty event list, not by a fixed id, so the test still works on a school that
  // already holds a mark from an earlier run. It is also why exactly one event is expected after
  // the save.
  for (const auto& s : before.students) {
    if (s.events.empty()) {
      student = &s;
      break;
    }
  }
  ASSERT_NE(student, nullptr);
  // The final argument, 7, is the number of minutes late that the second session must read back.
  const pn::AttendanceSaveRequest save =
      testing::roll_call_save(*lesson, day, before, *student, 14, 7);
  // The answer is not needed: a refusal throws from call and fails the test.
  data_of(writer, pn::teacherAttendanceSaveRequest(teacher(), save, School::kBlocksPerDay));

  // A separate sign-in made after the save, so the mark has to come from the instance and not from
  // anything the writing client holds.
  auto reader = signed_in();
  auto after = pn::decodeAttendanceSheet(
      data_of(reader, pn::teacherAttendanceSheetRequest(teacher(), lesson->id, day)));
  // The loop skips other students, so if this one were absent from the sheet none of its checks
  // would run; the flag turns that into a failure.
  bool found = false;
  for (const auto& s : after.students) {
    if (s.id != student->id) continue;
    found = true;
    EXPECT_TRUE(s.flags.retard);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].retardMinutes, 7);
  }
  EXPECT_TRUE(found);
}

TEST_P(SchoolOverLoopback, ARefusedRequestReachesTheClientAsAServerError) {
  auto client = signed_in();
  // A proper payload in which only the tab of the signature is altered. It is sent with
  // client.call directly because data_of would build a fresh, correct one.
  json wrong_tab = pn::operationPayload(client.names, pn::teacherClassesBootstrapRequest());
  wrong_tab[client.names.signature]["onglet"] = 16;
  EXPECT_THROW(client.call("listeClassesGroupes", wrong_tab), pn::ServerSideError);
  // The session goes on after a refusal.
  EXPECT_NO_THROW(data_of(client, pn::teacherClassesBootstrapRequest()));
}

// The current instance, and an older one whose payloads use "donnees" and "_Signature_".
INSTANTIATE_TEST_SUITE_P(Mounts, SchoolOverLoopback,
                         ::testing::Values("/pronote", "/ancien/pronote"));

}  // namespace
}  // namespace brivel::demo
