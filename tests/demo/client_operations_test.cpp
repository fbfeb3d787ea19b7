// The program's teacher operations against the demo instance over loopback: every read returns
// the sample school, and every write is seen by a later read of another session.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <set>

#include "client_fixture.hpp"
#include "school_fixture.hpp"
#include "pronote/attendance.hpp"
#include "pronote/cahier.hpp"
#include "pronote/classes.hpp"
#include "pronote/discussions.hpp"
#include "pronote/gradebook.hpp"
#include "pronote/grades.hpp"
#include "pronote/resources.hpp"
#include "pronote/timetable.hpp"
#include "pronote/values.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;
using nlohmann::json;

// Local midnight of a school day, as the client's dates are.
pn::Date local_day(Day day) {
  // Goes through year, month and day because using the day as an instant would give midnight UTC,
  // not midnight at the school.
  std::chrono::year_month_day ymd{day};
  return pn::localDate(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                       static_cast<int>(unsigned(ymd.day())));
}

// Returns a set, so the order of items does not matter and a repeated id goes unnoticed; where the
// count matters, the tests compare sizes.
template <class Items, class Id>
std::set<std::string> ids_of(const Items& items, Id id) {
  std::set<std::string> out;
  for (const auto& item : items) out.insert(id(item));
  return out;
}

// Expected values are read straight from the school in this process, while actual ones travel
// through the client over loopback. A mismatch can therefore come from either end.
class ClientOperations : public testing::RealClient {
 protected:
  // The first lesson of the sample school matching `predicate`, in time order.
  template <class Predicate>
  static const Lesson& lesson_where(Predicate predicate) {
    // Relies on the school storing its lessons in time order. The reference points into that list
    // and is good only as long as the list is not changed.
    for (const auto& lesson : school().lessons) {
      if (predicate(lesson)) return lesson;
    }
    // Throwing ends the test with a clear message, since there is no lesson to return a reference
    // to.
    throw std::logic_error("no such lesson in the sample school");
  }
  static bool in_the_past(const Lesson& lesson) {
    // Compares with the school's own `now`, not the system clock. A lesson that has begun but not
    // ended counts as past; a canceled one does not.
    return !lesson.canceled && school().lesson_start(lesson) < school().now;
  }
  // The discussion with that subject, or with that participants message when one is given.
  static std::shared_ptr<pn::Discussion> find(const pn::DiscussionList& list,
                                              const std::string& subject,
                                              const std::string& participants_message = "") {
    // When a participants message is given, the subject is not looked at. The first match wins,
    // and nullptr means there is none.
    for (const auto& d : list.items) {
      if (participants_message.empty() ? d->subject == subject
                                       : d->participantsMessageID == participants_message) {
        return d;
      }
    }
    return nullptr;
  }
};

TEST_F(ClientOperations, EveryReadReturnsTheSampleSchool) {
  auto signed_in = sign_in();
  // The reference points to the session held by `signed_in`, which therefore has to stay in scope
  // for the whole test.
  pn::SessionHandle& session = *signed_in.session;
  School& sc = school();
  const Service& service = sc.services.front();
  const Group& group = *sc.find_group(service.group_id);
  const pn::EntityRef cls{group.id, group.kind, group.name};
  const pn::Period year = session.instance.periods.back();
  // The last period is used as the whole year. Checking it against the school first keeps a
  // different period from causing puzzling differences below.
  ASSERT_EQ(year.id, sc.periods.back().id);

  {
    SCOPED_TRACE("classes, services, students");
    auto classes = run(pn::teacherClassesBootstrap(session));
    EXPECT_EQ(ids_of(classes, [](const auto& c) { return c.id; }),
              ids_of(sc.groups, [](const Group& g) { return g.id; }));
    auto services = run(pn::teacherServices(session, cls, year));
    // Only membership is checked, because the class may have other services besides this one.
    EXPECT_TRUE(ids_of(services, [](const auto& s) { return s.id; }).count(service.id));
    auto students = run(pn::classStudents(session, cls, year));
    EXPECT_EQ(ids_of(students, [](const auto& s) { return s.id; }),
              std::set<std::string>(group.student_ids.begin(), group.student_ids.end()));
  }
  {
    SCOPED_TRACE("grades");
    auto page = run(pn::teacherGrades(session, cls, year, {service.id, 0, service.name}));
    EXPECT_EQ(page.service.id, service.id);
    EXPECT_EQ(page.students.size(), group.student_ids.size());
    // Counts the works of the service with no regard to period, which is why the page was
    // requested for the year.
    const auto works =
        std::count_if(sc.graded_works.begin(), sc.graded_works.end(),
                      [&](const GradedWork& w) { return w.service_id == service.id; });
    // count_if gives a signed number and size() an unsigned one, so the cast keeps both sides
    // signed.
    EXPECT_EQ(static_cast<long>(page.assignments.size()), works);
  }
  {
    SCOPED_TRACE("timetable");
    // Taking the week from a lesson of today or later makes sure that the week compared has at
    // least one lesson.
    const int week = lesson_where([&](const Lesson& l) { return l.day >= sc.now.day; }).week;
    auto timetable = run(pn::timetableFromWeek(session, week));
    std::set<std::string> expected;
    for (const Lesson* lesson : sc.lessons_of_week(week)) expected.insert(lesson->id);
    EXPECT_EQ(ids_of(timetable.classes, [](const auto& e) { return e.id; }), expected);
    // The ids alone would not show an entry labelled with another week.
    for (const auto& entry : timetable.classes) EXPECT_EQ(entry.weekNumber, week) << entry.id;
  }
  {
    SCOPED_TRACE("cahier and resources");
    const Lesson& lesson = lesson_where([&](const Lesson& l) {
      // count() comes before at(), which would throw for a lesson without an entry. Homework is
      // required so that the later comparison is not zero against zero.
      return in_the_past(l) && sc.cahier.count(l.id) && !sc.cahier.at(l.id).homework.empty();
    });
    const CahierEntry& entry = sc.cahier.at(lesson.id);
    auto page = run(pn::teacherCahierLoad(session, lesson.id, lesson.week));
    // Fatal on purpose: the next lines read the first entry.
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].id, entry.id);
    EXPECT_EQ(page.entries[0].contents.size(), entry.contents.size());

    // The same entry reached by its id, through other operations than the lesson page; both routes
    // must agree on it.
    auto published = run(pn::resource(session, entry.id));
    EXPECT_EQ(published.id, entry.id);
    EXPECT_EQ(published.contents.size(), entry.contents.size());
    auto homework = run(pn::resourceAssignments(session, entry.id));
    EXPECT_EQ(homework.size(), entry.homework.size());
    // The interval starts and ends on the same day, so the last day has to be included. Other
    // lessons of that day may have entries too, hence the check for membership only.
    auto that_day =
        run(pn::resourcesFromIntervals(session, local_day(lesson.day), local_day(lesson.day)));
    EXPECT_TRUE(ids_of(that_day, [](const auto& r) { return r.id; }).count(entry.id));
  }
  {
    SCOPED_TRACE("discussions and recipients");
    pn::DiscussionCache cache;
    auto list = run(pn::discussions(session, cache));
    EXPECT_EQ(list.items.size(), sc.threads.size());
    EXPECT_EQ(list.folders.size(), sc.folders.size());
    const Thread& thread = sc.threads.front();
    auto discussion = find(list, thread.subject);
    ASSERT_NE(discussion, nullptr);
    auto messages = run(pn::discussionMessages(session, discussion));
    EXPECT_EQ(messages.sents.size(), thread.messages.size());

    // Kind 4 is compared with the number of students in the school; for the other two kinds the
    // test only asks that somebody is listed.
    EXPECT_EQ(run(pn::newDiscussionRecipients(session, 4)).size(), sc.students.size());
    EXPECT_FALSE(run(pn::newDiscussionRecipients(session, 3)).empty());
    EXPECT_FALSE(run(pn::newDiscussionRecipients(session, 34)).empty());
  }
  {
    SCOPED_TRACE("attendance sheet");
    const Lesson& lesson =
        lesson_where([&](const Lesson& l) { return in_the_past(l) && sc.roll_calls.count(l.id); });
    const RollCall& roll_call = sc.roll_calls.at(lesson.id);
    // Only marks of type 13 take a pupil off the present count: a sheet of 25 with two of them
    // must show 23. Other marks in the roll call must leave the count alone.
    const auto absent = std::count_if(roll_call.marks.begin(), roll_call.marks.end(),
                                      [](const AttendanceMark& m) { return m.type == 13; });
    auto sheet = run(pn::teacherAttendanceSheet(session, lesson.id, local_day(lesson.day)));
    EXPECT_FALSE(sheet.students.empty());
    EXPECT_EQ(sheet.presentCount, sheet.totalCount - absent);
  }
  {
    SCOPED_TRACE("report card and its PDF link");
    const Student& student = sc.students.front();
    const Group& home = *sc.find_group(student.class_id);
    const pn::Period trimester = session.instance.periods.front();
    // The class is looked up from the student's own class_id, so that the pupil and the class in
    // the request belong together.
    auto card = run(pn::gradebook(session, trimester, pn::EntityRef{student.id, 4, student.name},
                                  pn::EntityRef{home.id, home.kind, home.name}));
    EXPECT_FALSE(card.subjects.empty());
    // rfind with position 0 matches only at the very start, so the link must point to this
    // instance.
    EXPECT_EQ(card.url.rfind(demo().url() + "/FichiersExternes/", 0), 0u) << card.url;
    EXPECT_NE(card.url.find(".pdf"), std::string::npos) << card.url;
  }
}

// A link holds a key, a file name and a session number. The last three cases change one of these
// at a time and keep the rest, so each 404 has a single cause.
TEST_F(ClientOperations, FileLinksServeTheirDocumentToTheirSessionOnly) {
  auto signed_in = sign_in();
  pn::SessionHandle& session = *signed_in.session;
  const pn::Period trimester = session.instance.periods.front();
  const std::string report_cards = run(pn::gradebookPDF(session, trimester));
  // An attachment link the client builds itself from a lesson's published contents.
  const Lesson& lesson = lesson_where([&](const Lesson& l) {
    // Skips lessons without an entry before at() is used, then looks for an attachment of kind 1,
    // the kind picked again from the published files.
    if (!in_the_past(l) || !school().cahier.count(l.id)) return false;
    for (const auto& content : school().cahier.at(l.id).contents) {
      for (const auto& a : content.attachments)
        if (a.kind == 1) return true;
    }
    return false;
  });
  auto published = run(pn::resource(session, school().cahier.at(lesson.id).id));
  std::string attachment;
  for (const auto& content : published.contents) {
    for (const auto& file : content.files)
      if (file.kind == 1) attachment = file.url;
  }
  ASSERT_FALSE(attachment.empty());
  // The number comes from a second real sign-in rather than being made up, so the refusal concerns
  // whose link it is.
  const std::string other_session = std::to_string(sign_in().session->information.id);
  const std::string own_session = std::to_string(session.information.id);

  const std::string origin = "http://127.0.0.1:" + std::to_string(demo().port());
  // Encoded the way it stands in the link, with %20 for a space, because the cases below search
  // the link for it.
  const std::string named = pn::encodeURI("Bulletins " + trimester.name + ".pdf");
  struct Case {
    const char* what;
    std::string url;
    int status;
  };
  // The offsets keep the marker they follow: "Session=" is 8 characters long and
  // "FichiersExternes/" is 17, so the cut falls just after it.
  const Case cases[] = {
      {"report cards", report_cards, 200},
      {"attachment", attachment, 200},
      {"another session", report_cards.substr(0, report_cards.find("Session=") + 8) + other_session,
       404},
      {"another file name",
       report_cards.substr(0, report_cards.find(named)) + "Autre.pdf?Session=" + own_session, 404},
      {"unknown key",
       report_cards.substr(0, report_cards.find("FichiersExternes/") + 17) + "00ff/" + named +
           "?Session=" + own_session,
       404},
  };
  httplib::Client http("127.0.0.1", demo().port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The client below is given the host and port separately and wants only the path. Cutting off
    // the origin makes sense only if the link starts with it.
    ASSERT_EQ(c.url.rfind(origin, 0), 0u) << c.url;
    auto answer = http.Get(c.url.substr(origin.size()));
    // An empty result means that the connection failed, and there is no status to read.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status != 200) continue;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(answer->body.rfind("%PDF-", 0), 0u);
    // The six last bytes are the PDF end marker and a line break, which shows that the document
    // arrived to its end.
    EXPECT_EQ(answer->body.substr(answer->body.size() - 6), "%%EOF\n");
  }
}

// Writes in one session and reads in another, so that what is read has to come from the instance
// and not from something the writer's client remembered.
TEST_F(ClientOperations, ASavedCahierEntryIsReadBack) {
  auto writer = sign_in();
  // A lesson ahead that nothing has been written for yet.
  const Lesson& lesson = lesson_where([&](const Lesson& l) {
    // Once saved, the lesson has an entry and no longer matches, so a repeated run in the same
    // process takes the next one.
    return l.day > school().now.day && !l.canceled && !school().cahier.count(l.id);
  });
  // The day goes out as the server's d/m/yyyy 0:0:0 and comes back as the same day key.
  const std::string due = testing::day_key(lesson.day + std::chrono::days{7});
  const std::string& due_sent = due;
  // The entry, its content and its homework do not exist on the server yet, so they carry distinct
  // negative ids. The ids they are given there come back in `saved`.
  pn::CahierSaveRequest request = json{
      {"courseId", lesson.id},
      {"weekNumber", lesson.week},
      {"entries",
       json::array({{{"id", -1},
                     {"operation", 1},
                     {"published", true},
                     {"contents", json::array({{{"id", -2},
                                                {"operation", 1},
                                                {"category", {{"id", "CAT-COURS"}, {"kind", 1}}},
                                                {"description", "<p>Les fractions</p>"}}})},
                     {"homework", json::array({{{"id", -3},
                                                {"operation", 1},
                                                {"description", "<p>Exercice 12</p>"},
                                                {"date", due_sent}}})}}})},
      {"uploadedFiles", json::array()}};
  auto saved = run(pn::teacherCahierSave(*writer.session, request));
  // Fatal because the id is dereferenced when it is compared below.
  ASSERT_TRUE(saved.contentId.has_value());
  ASSERT_TRUE(saved.homeworkId.has_value());

  auto reader = sign_in();
  auto page = run(pn::teacherCahierLoad(*reader.session, lesson.id, lesson.week));
  ASSERT_EQ(page.entries.size(), 1u);
  ASSERT_EQ(page.entries[0].contents.size(), 1u);
  // The id reported to the writer must be the one another session sees.
  EXPECT_EQ(page.entries[0].contents[0].id, *saved.contentId);
  EXPECT_EQ(page.entries[0].contents[0].description, "<p>Les fractions</p>");
  ASSERT_EQ(page.entries[0].homework.size(), 1u);
  EXPECT_EQ(page.entries[0].homework[0].deadline, due);
  // Reads the homework a second way, by the id of the entry, which also returns its text.
  auto homework = run(pn::resourceAssignments(*reader.session, page.entries[0].id));
  ASSERT_EQ(homework.size(), 1u);
  EXPECT_EQ(homework[0].description, "<p>Exercice 12</p>");
}

TEST_F(ClientOperations, ASavedRollCallIsReadBack) {
  auto writer = sign_in();
  // The latest lesson already given: earlier ones may be marked by other suites.
  const Lesson* lesson = nullptr;
  for (const auto& l : school().lessons) {
    // There is no break, so the last match stays; with the lessons in time order, that is the
    // latest one.
    if (in_the_past(l) && school().roll_calls.count(l.id)) lesson = &l;
  }
  ASSERT_NE(lesson, nullptr);
  const pn::Date day = local_day(lesson->day);
  auto before = run(pn::teacherAttendanceSheet(*writer.session, lesson->id, day));
  // The pupil must have no event yet, or a new absence might not change the number present.
  auto unmarked = std::find_if(before.students.begin(), before.students.end(),
                               [](const auto& s) { return s.events.empty(); });
  ASSERT_NE(unmarked, before.students.end());
  // The request is built from the sheet just read, with type 13 for this one pupil, the type
  // counted as absent in the read test.
  run(pn::teacherAttendanceSave(*writer.session,
                                testing::roll_call_save(*lesson, day, before, *unmarked, 13)));

  auto reader = sign_in();
  auto after = run(pn::teacherAttendanceSheet(*reader.session, lesson->id, day));
  // One more absence and nothing else: 24 present before means 23 after.
  EXPECT_EQ(after.presentCount, before.presentCount - 1);
  // `unmarked` points into `before`, which is still alive; the pupil is found again by id, since
  // the position may differ in the new sheet.
  auto marked = std::find_if(after.students.begin(), after.students.end(),
                             [&](const auto& s) { return s.id == unmarked->id; });
  ASSERT_NE(marked, after.students.end());
  EXPECT_TRUE(marked->flags.absence);
}

TEST_F(ClientOperations, AReplyAndANewDiscussionAreReadBack) {
  auto writer = sign_in();
  pn::DiscussionCache cache;
  auto list = run(pn::discussions(*writer.session, cache));
  // The first thread the teacher may answer.
  std::shared_ptr<pn::Discussion> open;
  for (const auto& d : list.items) {
    // `messages` is read on the next line, so each discussion is loaded first; whether it can be
    // answered shows in its sendAction.
    run(pn::discussionMessages(*writer.session, d));
    if (d->messages->sendAction) {
      open = d;
      break;
    }
  }
  ASSERT_NE(open, nullptr);
  // Copied before sending, because `open` is the client's own object and its count may move when
  // the reply goes out.
  const int messages_before = open->numberOfMessages;
  run(pn::discussionSendMessage(*writer.session, open, "Merci, c'est note."));

  auto teachers = run(pn::newDiscussionRecipients(*writer.session, 3));
  ASSERT_FALSE(teachers.empty());
  // A subject of its own, so that the test finds its discussion however often it runs.
  static int created_count = 0;
  const std::string subject = "Projet de fin d'annee " + std::to_string(++created_count);
  // Addressed to a single teacher, whose name is looked for in the new discussion below.
  run(pn::newDiscussion(*writer.session, subject, "<p>Qui participe ?</p>", {teachers.front()}));

  auto reader = sign_in();
  pn::DiscussionCache reader_cache;
  auto after = run(pn::discussions(*reader.session, reader_cache));
  // Found again by its participants message, since another discussion may have the same subject.
  auto answered = find(after, open->subject, open->participantsMessageID);
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(answered->numberOfMessages, messages_before + 1);
  auto read = run(pn::discussionMessages(*reader.session, answered));
  // Looks through the whole list, so the test does not depend on where the reply is placed.
  EXPECT_TRUE(std::any_of(read.sents.begin(), read.sents.end(),
                          [](const auto& m) { return m.content == "Merci, c'est note."; }));

  auto created = find(after, subject);
  ASSERT_NE(created, nullptr);
  // The recipient name is optional; when it is missing, the expectation fails instead of throwing.
  EXPECT_NE(created->recipientName.value_or("").find(teachers.front().name), std::string::npos);
  auto first = run(pn::discussionMessages(*reader.session, created));
  // A new discussion holds its opening message and nothing else; fatal because that message is
  // read next.
  ASSERT_EQ(first.sents.size(), 1u);
  // Typed text travels as HTML with its markup characters escaped: the reader sees them as typed.
  EXPECT_EQ(first.sents[0].content, "&lt;p&gt;Qui participe ?&lt;/p&gt;");
}

}  // namespace
}  // namespace brivel::demo
