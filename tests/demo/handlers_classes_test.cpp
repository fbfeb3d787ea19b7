// Classes, services, students and grade book pages, as the client asks for them and decodes them.
#include <gtest/gtest.h>

#include <algorithm>

#include "pronote/classes.hpp"
#include "pronote/grades.hpp"
#include "school_fixture.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;

// Checks what a teacher's client reads about classes: the class list, the services of a class, its
// students and its grade pages. Requests from the pronote builders go through call(), and the
// decoded answers are compared with the school object, order included where lists are walked by
// index. Grade pages take one more step, a filter by period name applied to the decoded page. The
// last two tests cover refusals, with hand-written requests and with the default grade page forms.
// The fixture adds nothing to its base, as no state beyond the school is needed.
class ClassHandlers : public testing::SchoolHandlers {};

TEST_F(ClassHandlers, BothClassListFormsListEveryClassAndGroup) {
  // The two forms must give the same list: asking with CLS-3C as the class does not narrow the
  // answer to it.
  for (const auto& request :
       {pn::teacherClassesBootstrapRequest(),
        pn::teacherClassesRequest(group_ref("CLS-3C"), period_ref("PER-T1"))}) {
    auto items = pn::decodeClassList(call(request));
    // Stops the test on a size mismatch, since the loop below indexes school.groups with the
    // positions of items.
    ASSERT_EQ(items.size(), school.groups.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].id, school.groups[i].id);
      EXPECT_EQ(items[i].name, school.groups[i].name);
      EXPECT_EQ(items[i].kind, school.groups[i].kind);
    }
  }
}

TEST_F(ClassHandlers, ServicesOfAClassIncludeThoseOfGroupsDrawnFromIt) {
  struct Case {
    const char* group;
    std::vector<std::string> subjects;
  };
  // GRP-3C5D has a single service, which shows up again as the last one of CLS-3C because the
  // group draws students from that class.
  const Case cases[] = {
      {"CLS-4A", {"MATHEMATIQUES", "LANGUES ET CULTURES DE L'ANTIQUITE"}},
      {"CLS-3C", {"MATHEMATIQUES", "SCIENCES NUMERIQUES", "ATELIER SCIENTIFIQUE"}},
      {"GRP-3C5D", {"ATELIER SCIENTIFIQUE"}},
  };
  for (const auto& c : cases) {
    auto services = pn::decodeServices(
        call(pn::teacherServicesRequest(teacher_ref(), group_ref(c.group), period_ref("PER-T2"))));
    std::vector<std::string> subjects;
    for (const auto& s : services) {
      subjects.push_back(s.subject);
      EXPECT_EQ(s.teacher, school.teacher.name);
    }
    // Comparing whole vectors checks the order of the services as well as their names.
    EXPECT_EQ(subjects, c.subjects) << c.group;
  }
}

TEST_F(ClassHandlers, StudentsOfAClassAreItsRoll) {
  auto students =
      pn::decodeStudents(call(pn::classStudentsRequest(group_ref("CLS-5D"), period_ref("PER-T1"))));
  const Group& roll = *school.find_group("CLS-5D");
  ASSERT_EQ(students.size(), roll.student_ids.size());
  for (std::size_t i = 0; i < students.size(); ++i) {
    // Students come back in the order of the group's own id list.
    EXPECT_EQ(students[i].id, roll.student_ids[i]);
    EXPECT_EQ(students[i].kind, 4);
  }
}

TEST_F(ClassHandlers, GradePageShowsTheLateArrivalOutOfClassBeforeJoining) {
  auto page = pn::decodeGradesPage(
      call(pn::teacherGradesRequest(group_ref("CLS-4A"), period_ref("PER-T1"),
                                    {{"N", "SRV-4A"}, {"G", 0}, {"L", "MATHEMATIQUES"}})));
  // Changes the page in place, so the three assignments counted below are those left after the
  // filter.
  pn::filterAssignmentsByPeriod(page, "Trimestre 1");
  EXPECT_EQ(page.service.subject.name, "MATHEMATIQUES");
  EXPECT_EQ(page.service.className, "4A");
  EXPECT_EQ(page.service.teacher, school.teacher.name);
  ASSERT_EQ(page.assignments.size(), 3u);
  EXPECT_EQ(page.students.size(), school.find_group("CLS-4A")->student_ids.size());

  auto late = std::find_if(school.students.begin(), school.students.end(),
                           [](const Student& s) { return s.joined.has_value(); });
  int out = 0, in = 0;
  for (const auto& assignment : page.assignments) {
    for (const auto& cell : assignment.grades) {
      // For any other student the flag must be off in every work. The late arrival's cells are
      // only counted here and judged after the loops.
      if (cell.studentId != late->id) {
        EXPECT_FALSE(cell.notInClass) << cell.studentName;
        continue;
      }
      (cell.notInClass ? out : in)++;
    }
  }
  // The late arrival has a cell in all three works, 1 + 2 = 3: one flagged as out of class and two
  // as in class. A missing cell would break the sum.
  EXPECT_EQ(out, 1);
  EXPECT_EQ(in, 2);
  // Values travel as entered: decimal commas and special codes.
  bool comma = false, special = false;
  // Only the first work is scanned here, and the "Abs" code must be found in it. A decimal comma
  // may also come from a later work, which the wider search below allows for.
  for (const auto& cell : page.assignments.front().grades) {
    comma = comma || cell.value.find(',') != std::string::npos;
    special = special || cell.value == "Abs";
  }
  EXPECT_TRUE(special);
  EXPECT_TRUE(comma || std::any_of(page.assignments.begin() + 1, page.assignments.end(),
                                   [](const pn::GradeAssignment& a) {
                                     return std::any_of(a.grades.begin(), a.grades.end(),
                                                        [](const pn::GradeCell& g) {
                                                          return g.value.find(',') !=
                                                                 std::string::npos;
                                                        });
                                   }));
}

TEST_F(ClassHandlers, YearPageKeepsEveryTrimesterAfterThePeriodFilter) {
  auto page = pn::decodeGradesPage(
      call(pn::teacherGradesRequest(group_ref("CLS-4B"), period_ref("PER-Y"),
                                    {{"N", "SRV-4B"}, {"G", 0}, {"L", "MATHEMATIQUES"}})));
  // The name given is that of the year and not of a trimester; the filter must then keep the works
  // of both terms instead of dropping them.
  pn::filterAssignmentsByPeriod(page, "année");
  // Three works in the first trimester and three in the second, the term in progress, whose works
  // all fall between its first day and 10 December.
  EXPECT_EQ(page.assignments.size(), 6u);
  ASSERT_EQ(page.classes.size(), 1u);
  EXPECT_EQ(page.classes[0].periods.size(), school.periods.size());
  EXPECT_TRUE(page.classes[0].periods[0].closed);
  EXPECT_TRUE(page.classes[0].periods[1].active);
}

TEST_F(ClassHandlers, MalformedRequestsAreRefused) {
  const nlohmann::json service = {{"N", "SRV-4A"}, {"G", 0}, {"L", "MATHEMATIQUES"}};
  struct Case {
    const char* what;
    std::string function;
    nlohmann::json data;
    int tab;
  };
  // Requests are written by hand because the builders would produce well-formed ones. Each case
  // departs from a valid request in one respect: SRV-4A is right for CLS-4A, for example, but is
  // sent with CLS-4B, and the page normally asked for on tab 23 is asked for on tab 16.
  const Case cases[] = {
      {"wrong tab",
       "PageNotes",
       {{"ressource", group_ref("CLS-4A")},
        {"periode", period_ref("PER-T1")},
        {"service", service}},
       16},
      {"service of another class",
       "PageNotes",
       {{"ressource", group_ref("CLS-4B")},
        {"periode", period_ref("PER-T1")},
        {"service", service}},
       23},
      {"empty class",
       "PageNotes",
       {{"ressource", nlohmann::json::object()},
        {"periode", period_ref("PER-T1")},
        {"service", service}},
       23},
      {"unknown period",
       "ListeEleves",
       {{"ressource", group_ref("CLS-4A")}, {"periode", {{"N", "PER-X"}, {"G", 2}}}},
       13},
      {"no class", "ListeEleves", {{"periode", period_ref("PER-T1")}}, 13},
      {"another teacher",
       "ListeServices",
       {{"Professeur", {{"N", "PROF-2"}, {"G", 3}}},
        {"Ressource", group_ref("CLS-4A")},
        {"Periode", period_ref("PER-T1")}},
       23},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(call(c.function, c.data, c.tab), ServerError) << c.what;
  }
}

TEST_F(ClassHandlers, DefaultGradePageFormsAreRefusedSoTheClientFallsBack) {
  for (const auto& request :
       pn::teacherGradesDefaultRequests(teacher_ref(), period_ref("PER-T1"))) {
    // Each default form has to be refused on its own; a single accepted one fails the test.
    EXPECT_THROW(call(request), ServerError);
  }
}

}  // namespace
}  // namespace brivel::demo
