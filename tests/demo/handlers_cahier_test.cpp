// The cahier de textes form and its saves, and the lesson contents read back through the
// resources functions.
#include <gtest/gtest.h>

#include "pronote/cahier.hpp"
#include "pronote/resources.hpp"
#include "school_fixture.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;
using nlohmann::json;

// Exercises the lesson-content form of the demo school: loading it, saving entries with contents,
// homework and attachments, and reading the result back. A save goes out as a CahierSaveRequest
// built from JSON, where operation 1 creates, 2 modifies and 3 deletes. Its effect is then checked
// through load(), through the resources requests or in school.cahier, which the handlers and the
// tests share. Most saves start from a lesson with nothing written, so whatever is found there
// afterwards comes from the test.
class CahierHandlers : public testing::SchoolHandlers {
 protected:
  // The id and the week must agree; the right lesson with the following week is refused.
  pn::CahierPage load(const Lesson& lesson) {
    return pn::decodeCahierPage(call(pn::teacherCahierLoadRequest(lesson.id, lesson.week)));
  }
  // The request is filled by conversion from JSON, which keeps the field names of the client's
  // form visible here. The result decoder takes the answer twice, bare and wrapped under "data".
  pn::CahierSaveResult save(const Lesson& lesson, json entries, json files = json::array()) {
    pn::CahierSaveRequest request = json{{"courseId", lesson.id},
                                         {"weekNumber", lesson.week},
                                         {"entries", std::move(entries)},
                                         {"uploadedFiles", std::move(files)}};
    json data = call(pn::teacherCahierSaveRequest(request));
    return pn::decodeCahierSaveResult(data, json{{"data", data}});
  }
  // The first lesson of next week, which nothing has been written for yet.
  const Lesson& blank_lesson() {
    int next_week = school.week_of(school.now.day) + 1;
    // Having no entry is what lets the tests expect exactly one after a save and a count of 0
    // after a refusal. The homework date in new_entry() must not fall before the lesson chosen
    // here.
    return lesson_where([&](const Lesson& l) {
      return l.week == next_week && !l.canceled && !school.cahier.count(l.id);
    });
  }
  // One entry with one content, one attachment and one homework, all being created. The ids -1 to
  // -4 are temporary and differ from one another, so that other parts of the request can point at
  // them.
  static json new_entry() {
    return json::array(
        {{{"id", -1},
          {"operation", 1},
          {"published", true},
          {"noteNextSession", "Rapporter le rapporteur"},
          {"contents",
           json::array(
               {{{"id", -2},
                 {"operation", 1},
                 {"category", {{"id", "CAT-COURS"}, {"kind", 1}}},
                 {"themes", json::array({{{"L", "Angles"}}})},
                 {"description", "<p>Les angles</p>"},
                 {"attachments",
                  json::array(
                      {{{"id", -3}, {"name", "angles.pdf"}, {"kind", 1}, {"operation", 1}}})}}})},
          {"homework", json::array({{{"id", -4},
                                     {"operation", 1},
                                     {"description", "<p>Exercice 3</p>"},
                                     {"date", "2025-12-19"},
                                     {"difficulty", 2},
                                     {"duration", 20}}})}}});
  }
  // entityId -3 is the temporary id of the attachment in new_entry(). That link ties the uploaded
  // file to it, so the two numbers must change together.
  static json uploaded() {
    return json::array(
        {{{"uploadId", "up-1"}, {"entityId", -3}, {"name", "angles.pdf"}, {"kind", 0}}});
  }
};

TEST_F(CahierHandlers, PastLessonShowsItsEntryAndLinksToTheNeighbouringCourses) {
  // The homework condition is needed because the deadline and student total are read from
  // homework[0] below.
  const Lesson& lesson = lesson_where([&](const Lesson& l) {
    return l.week == 10 && school.cahier.count(l.id) && !school.cahier.at(l.id).homework.empty();
  });
  pn::CahierPage page = load(lesson);
  // The bridge form: the wall-clock text without its seconds.
  EXPECT_EQ(page.courseStart, date_time_text(school.lesson_start(lesson)).substr(0, 16));
  ASSERT_EQ(page.entries.size(), 1u);
  const auto& entry = page.entries[0];
  EXPECT_EQ(entry.courseId, lesson.id);
  ASSERT_EQ(entry.contents.size(), 1u);
  EXPECT_NE(entry.contents[0].description.find("<p>"), std::string::npos);
  ASSERT_EQ(entry.homework.size(), 1u);
  // The total is the size of the group taught in that lesson, not of the whole school.
  EXPECT_EQ(entry.homework[0].totalStudents,
            static_cast<int>(view_of(school, lesson).group->student_ids.size()));
  ASSERT_TRUE(page.nextCourse && page.previousCourse);
  const Lesson* next = school.find_lesson(page.nextCourse->id);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->service_id, lesson.service_id);
  EXPECT_EQ(page.nextCourse->weekNumber, next->week);
  // Homework given in one lesson is due on the day of the next lesson of the same service, so the
  // deadline is checked against the lesson the form itself links to.
  EXPECT_EQ(entry.homework[0].deadline, testing::day_key(next->day));
  ASSERT_EQ(page.services.size(), 1u);
  EXPECT_EQ(page.services[0].periods.size(), school.periods.size());
}

TEST_F(CahierHandlers, ASavedEntryIsSeenByTheFormTheTimetableAndTheResources) {
  const Lesson& lesson = blank_lesson();
  pn::CahierSaveResult result = save(lesson, new_entry(), uploaded());
  // Both ids are optional in the result, and contentId is dereferenced further down, so the test
  // stops here if either is absent.
  ASSERT_TRUE(result.contentId && result.homeworkId);

  pn::CahierPage page = load(lesson);
  ASSERT_EQ(page.entries.size(), 1u);
  const auto& entry = page.entries[0];
  EXPECT_EQ(entry.noteNextSession, "Rapporter le rapporteur");
  ASSERT_EQ(entry.contents.size(), 1u);
  // The form shows the id announced by the save, no longer the temporary -2.
  EXPECT_EQ(entry.contents[0].id, *result.contentId);
  EXPECT_EQ(entry.contents[0].themes, std::vector<std::string>{"Angles"});
  ASSERT_EQ(entry.contents[0].attachments.size(), 1u);
  EXPECT_EQ(entry.contents[0].attachments[0].name, "angles.pdf");
  ASSERT_EQ(entry.homework.size(), 1u);
  EXPECT_EQ(entry.homework[0].deadline, "2025-12-19");

  auto handle = decoder_session();
  // The entry id read from the form also serves as the resource id, so no lookup lies between the
  // two views.
  json resource = call(pn::resourceRequest(entry.id));
  pn::LessonResource published = pn::decodeLessonResource(pn::firstLesson(resource), *handle);
  EXPECT_TRUE(published.haveAssignment);
  ASSERT_EQ(published.contents.size(), 1u);
  EXPECT_EQ(published.contents[0].description, "<p>Les angles</p>");
  ASSERT_EQ(published.contents[0].files.size(), 1u);
  EXPECT_NE(published.contents[0].files[0].url.find("/FichiersExternes/"), std::string::npos);
  // Homework is reached by a second request, and each item must lead back to the entry it belongs
  // to through resourceID.
  json homework = call(pn::resourceAssignmentsRequest(entry.id));
  auto items = pn::firstLesson(homework)["ListeTravailAFaire"]["V"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(pn::decodeAssignment(items[0], *handle).resourceID, entry.id);
}

TEST_F(CahierHandlers, ModifyingAndDeletingChangeWhatIsRead) {
  const Lesson& lesson = blank_lesson();
  save(lesson, new_entry(), uploaded());
  pn::CahierPage page = load(lesson);
  // A copy on purpose: page is overwritten after the next save, while the ids in entry are still
  // needed for the final deletion.
  const pn::CahierEntry entry = page.entries.at(0);
  // Operations are set level by level. The entry and its content are modified (2) while the
  // attachment inside that content and the homework are deleted (3), so one save mixes both kinds.
  json keep = {
      {"id", entry.id},
      {"operation", 2},
      {"published", false},
      {"contents",
       json::array({{{"id", entry.contents[0].id},
                     {"operation", 2},
                     {"description", "<p>Angles, suite</p>"},
                     {"attachments", json::array({{{"id", entry.contents[0].attachments[0].id},
                                                   {"name", "angles.pdf"},
                                                   {"operation", 3}}})}}})},
      {"homework", json::array({{{"id", entry.homework[0].id}, {"operation", 3}}})}};
  save(lesson, json::array({keep}));
  page = load(lesson);
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].contents.at(0).description, "<p>Angles, suite</p>");
  EXPECT_TRUE(page.entries[0].contents[0].attachments.empty());
  EXPECT_TRUE(page.entries[0].homework.empty());

  // Deleting needs only the id and the operation. Afterwards the lesson has no key left in
  // school.cahier, rather than an empty entry.
  save(lesson, json::array({{{"id", entry.id}, {"operation", 3}}}));
  EXPECT_TRUE(load(lesson).entries.empty());
  EXPECT_EQ(school.cahier.count(lesson.id), 0u);
}

TEST_F(CahierHandlers, RefusedSavesLeaveTheCahierAsItWas) {
  const Lesson& lesson = blank_lesson();
  json due_before = new_entry();
  due_before[0]["homework"][0]["date"] = "2025-09-01";
  // The entry itself is left valid. It becomes wrong in the table below, where it is sent with an
  // empty file list, so attachment -3 has no upload to match.
  json unknown_file = new_entry();
  json modify_missing = json::array({{{"id", "CDT-none"}, {"operation", 2}}});
  json bad_operation = new_entry();
  bad_operation[0]["contents"][0]["operation"] = 7;
  struct Case {
    const char* what;
    json entries;
    json files;
  };
  const Case cases[] = {
      {"homework due before the lesson", due_before, uploaded()},
      {"attachment never uploaded", unknown_file, json::array()},
      {"modification of a missing entry", modify_missing, json::array()},
      {"unknown operation", bad_operation, uploaded()},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(save(lesson, c.entries, c.files), ServerError) << c.what;
    // The lesson had no entry at the start, so a count of 0 shows that nothing was stored before
    // the refusal, not even part of the entry.
    EXPECT_EQ(school.cahier.count(lesson.id), 0u) << c.what;
  }
  // A save for the wrong week, or for a canceled lesson, is refused too.
  EXPECT_THROW(call(pn::teacherCahierLoadRequest(lesson.id, lesson.week + 1)), ServerError);
  // Asked for in its own week, so the cancellation is the only reason left to refuse it. Both of
  // these checks use the load request.
  const Lesson& canceled = lesson_where([](const Lesson& l) { return l.canceled; });
  EXPECT_THROW(call(pn::teacherCahierLoadRequest(canceled.id, canceled.week)), ServerError);
}

TEST_F(CahierHandlers, WeekRangeListsThePublishedLessonsOfThoseWeeksOnly) {
  // Last week, given as both ends of the range, so the answer must cover that single week.
  int week = school.week_of(school.now.day) - 1;
  auto handle = decoder_session();
  json data = call(pn::resourcesFromWeeksRequest(week, week));
  // Each lesson adds 0 or 1, as school.cahier holds at most one entry per lesson id.
  std::size_t expected = 0;
  for (const Lesson* lesson : school.lessons_of_week(week))
    expected += school.cahier.count(lesson->id);
  const json& items = data["ListeCahierDeTextes"]["V"];
  ASSERT_EQ(items.size(), expected);
  // Weeks count from 1, so week 10 starts 9 * 7 = 63 days after the first Monday.
  Day monday = school.first_monday + std::chrono::days{(week - 1) * 7};
  for (const auto& item : items) {
    pn::LessonResource lesson = pn::decodeLessonResource(item, *handle);
    // The start must lie from Monday midnight up to, but not including, the next Monday.
    EXPECT_GE(lesson.startDate, client_date({monday, 0}));
    EXPECT_LT(lesson.startDate, client_date({monday + std::chrono::days{7}, 0}));
    EXPECT_FALSE(lesson.contents.empty());
  }
  // Sent by hand to give the week range as "12..14", a form the handler turns down.
  EXPECT_THROW(call("PageCahierDeTexte", {{"domaine", {{"_T", 8}, {"V", "12..14"}}}}, 89),
               ServerError);
  // An unknown lesson answers no lesson, which the client reports itself.
  json none = call(pn::resourceRequest("CDT-unknown"));
  EXPECT_THROW(pn::firstLesson(none), std::out_of_range);
}

}  // namespace
}  // namespace brivel::demo
