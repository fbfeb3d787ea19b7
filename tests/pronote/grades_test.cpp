/*
 * Checks how a grades page becomes typed records, how its assignments are narrowed to one period,
 * and how the default lookup tries several request forms. Decoding is tolerant: unexpected shapes
 * yield defaults instead of exceptions. The period filter works on the decoded page, so a fake
 * instance can send the same full fixture whatever period is asked for. The operation tests read
 * the recorded calls to see what was sent and how many attempts were made.
 */
#include "pronote/grades.hpp"

#include <gtest/gtest.h>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::FakeInstance;
using testing::loadOpsFixture;

// Finds by id so the checks do not depend on the order of the fixture. The result refers into the
// page, which must therefore outlive it, and an unknown id throws and so fails the test.
const GradeAssignment& byId(const GradesPage& page, const std::string& id) {
  for (const auto& a : page.assignments)
    if (a.id == id) return a;
  throw std::runtime_error("no assignment " + id);
}

TEST(GradesPageDecoding, ReadsServiceAssignmentsStudentsAndClasses) {
  const GradesPage page = decodeGradesPage(loadOpsFixture("grades_page.json"));
  EXPECT_EQ(page.service.name, "Mathematiques 3A");
  EXPECT_EQ(page.service.subject.color, "#1188EE");
  EXPECT_EQ(page.service.teacher, "M. Martin");
  EXPECT_EQ(page.service.className, "3A");
  EXPECT_EQ(page.service.coefficient, "1");
  // This value keeps the JSON type it arrived with: the number 20 here, but the text "20" when the
  // default is used. The two do not compare equal.
  EXPECT_EQ(page.defaultScale, 20);
  EXPECT_EQ(page.roundingSettings.student, "0.5");
  EXPECT_EQ(page.roundingSettings.classRounding, 0.1);

  const auto& d1 = byId(page, "D1");
  EXPECT_EQ(d1.periodNames, std::vector<std::string>{"Trimestre 1"});  // each once, blanks dropped
  EXPECT_EQ(d1.scale, "10");
  EXPECT_EQ(d1.coefficient, "1");
  EXPECT_TRUE(d1.isLocked);
  EXPECT_FALSE(d1.publicationDate.has_value());
  ASSERT_EQ(d1.grades.size(), 2u);
  EXPECT_EQ(d1.grades[1].value, "14,5");
  EXPECT_EQ(byId(page, "D2").publicationDate, "2024-11-13");
  EXPECT_TRUE(byId(page, "D4").grades.empty());  // a list member that is not a list

  ASSERT_EQ(page.students.size(), 2u);
  EXPECT_EQ(page.students[0].specialNeeds, "PAP");
  EXPECT_EQ(page.students[1].position, 0);
  ASSERT_EQ(page.classes.size(), 2u);
  ASSERT_TRUE(page.classes[0].defaultPeriod.has_value());
  EXPECT_EQ(page.classes[0].defaultPeriod->kind, 2);
  EXPECT_TRUE(page.classes[0].periods[0].active);
  EXPECT_TRUE(page.classes[0].periods[1].closed);
  EXPECT_EQ(page.classes[0].periods[1].kind, 3);
  EXPECT_EQ(page.classes[1].kind, 2);
  EXPECT_FALSE(page.classes[1].defaultPeriod.has_value());

  const json out = page;
  EXPECT_FALSE(out["assignments"][0].contains("publicationDate"));
  EXPECT_FALSE(out["students"][1].contains("specialNeeds"));
  // The member is called classRounding because class is a C++ keyword, but the JSON key is plain
  // "class".
  EXPECT_EQ(out["roundingSettings"]["class"], 0.1);
  // A page decoded directly writes no raw keys at all, whereas the default lookup writes the key
  // even when its list is empty.
  EXPECT_FALSE(out.contains("_rawKeys"));
}

TEST(GradesPageDecoding, NotInClassOnlyBeforeTheStudentsJoinDate) {
  const GradesPage page = decodeGradesPage(loadOpsFixture("grades_page.json"));
  // Lea joined on 05/11/2024: the assignment of 03/10/2024 predates her, the one of 12/11 not.
  EXPECT_TRUE(byId(page, "D1").grades[0].notInClass);
  // The same student with a later assignment: 12 November is after the join date of 5 November, so
  // only the date changes the outcome.
  EXPECT_FALSE(byId(page, "D2").grades[0].notInClass);
  // Tom has no join date.
  EXPECT_FALSE(byId(page, "D1").grades[1].notInClass);
}

TEST(GradesPageDecoding, UnexpectedShapesGiveTheDefaults) {
  // Covers null, an array, and an object whose members have the wrong types; none of them may
  // throw.
  for (const json& data : {json(), json::array(), json{{"listeDevoirs", 3}, {"service", "x"}}}) {
    const GradesPage page = decodeGradesPage(data);
    EXPECT_TRUE(page.assignments.empty());
    EXPECT_EQ(page.defaultScale, "20");
    EXPECT_EQ(page.roundingSettings.student, "1");
    EXPECT_EQ(page.service.coefficient, "1");
  }
}

TEST(GradesPeriodFilter, KeepsUnlabelledAndSameNameIgnoringCase) {
  GradesPage page = decodeGradesPage(loadOpsFixture("grades_page.json"));
  // Changes the page in place. The lower-case argument still matches "Trimestre 1" and D3 is
  // removed; D2 also survives the "Trimestre 2" filter of the next test.
  filterAssignmentsByPeriod(page, "trimestre 1");
  std::vector<std::string> kept;
  for (const auto& a : page.assignments) kept.push_back(a.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"D1", "D2", "D4"}));
}

TEST(TeacherGrades, SendsThePageRequestAndFiltersByThePeriod) {
  FakeInstance fake;
  // The fake sends every assignment regardless of the requested period, so the absence of D1 and
  // D4 below shows that the filtering happens after the answer arrives.
  fake.answerAll(loadOpsFixture("grades_page.json"));
  Period period{"P2", 2, "Trimestre 2", {}, {}};
  const GradesPage page = fake.run(
      teacherGrades(fake.session(), EntityRef{"C1", 1, "3A"}, period, EntityRef{"S1", 0, "Maths"}));
  std::vector<std::string> kept;
  for (const auto& a : page.assignments) kept.push_back(a.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"D2", "D3"}));
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].payload["data"]["periode"],
            json({{"N", "P2"}, {"G", 2}, {"L", "Trimestre 2"}}));
}

TEST(TeacherGradesDefault, FirstPageFormWithMoreThanTwoMembersWins) {
  FakeInstance fake;
  int attempt = 0;
  fake.onCall([&](const testing::SentCall& call) -> json {
    // Navigation is answered before the counter is raised, so attempt counts the page forms only.
    if (call.function == "Navigation") return json::object();
    ++attempt;
    // Two members are not more than two, so this answer is rejected and the next form is sent; the
    // second answer has three and ends the search.
    if (attempt == 1) return {{"a", 1}, {"b", 2}};  // too small
    return {
        {"listeClasses", {{"_T", 24}, {"V", {{{"N", "C9"}, {"L", "4B"}}}}}}, {"x", 1}, {"y", 2}};
  });
  const GradesPage page =
      fake.run(teacherGradesDefault(fake.session(), Period{"P1", 2, "T1", {}, {}}));
  ASSERT_EQ(page.classes.size(), 1u);
  EXPECT_EQ(page.classes[0].name, "4B");
  // The top-level keys of the winning answer, in the sorted order in which nlohmann::json keeps
  // object members.
  EXPECT_EQ(page.rawKeys, (std::vector<std::string>{"listeClasses", "x", "y"}));
  const auto calls = fake.pageCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The second form names the teacher as the resource, where the first sends an empty object.
  EXPECT_EQ(calls[1].payload["data"]["ressource"],
            json({{"G", 3}, {"L", "M. Martin"}, {"N", "T1"}}));
}

TEST(TeacherGradesDefault, ThreeRefusalsGiveTheEmptyPage) {
  FakeInstance fake;
  // Sends raw HTML instead of a JSON answer, so each of the three forms is refused. The operation
  // then returns an empty page with its defaults rather than passing the refusal on.
  fake.answerRaw([](const testing::SentCall&) -> std::optional<std::string> {
    return "<html>Acces refuse : vos droits sont insuffisants (acces refus)</html>";
  });
  const GradesPage page =
      fake.run(teacherGradesDefault(fake.session(), Period{"P1", 2, "T1", {}, {}}));
  EXPECT_EQ(fake.pageCalls().size(), 3u);
  EXPECT_TRUE(page.assignments.empty());
  EXPECT_TRUE(page.classes.empty());
  EXPECT_EQ(page.defaultScale, "20");
  const json out = page;
  EXPECT_EQ(out["_rawKeys"], json::array());
  EXPECT_EQ(out["service"], json({{"name", ""},
                                  {"id", ""},
                                  {"subject", {{"name", ""}, {"id", ""}, {"color", ""}}},
                                  {"teacher", ""},
                                  {"className", ""},
                                  {"coefficient", "1"}}));
}

}  // namespace
}  // namespace brivel::pronote
