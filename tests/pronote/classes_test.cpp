/*
 * Feeds literal JSON to the class, service and student decoders and compares the resulting fields,
 * mostly to pin down what happens when a member is missing. The class list cases run through one
 * parameterized test, while the other decoders have a test each. The last test runs a whole
 * request sequence on a fake session and checks which calls went out, and in what order.
 */
#include "pronote/classes.hpp"

#include <gtest/gtest.h>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;

// One JSON answer and the class ids expected from it, in order; name becomes the suffix of the
// generated test.
struct ListCase {
  std::string name;
  json data;
  std::vector<std::string> ids;
};

class ClassListFallbacks : public ::testing::TestWithParam<ListCase> {};

// The lists are tried as listeClassesGroupes, listeClasses, then listeRessources, and the choice
// depends on the key being present. With groups A and classes B the result is only A, so lists are
// not merged. An answer with none of the keys, or one that is an array, gives an empty list
// instead of an error.
TEST_P(ClassListFallbacks, ReadsTheFirstPresentList) {
  std::vector<std::string> ids;
  for (const auto& c : decodeClassList(GetParam().data)) ids.push_back(c.id);
  EXPECT_EQ(ids, GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ClassListFallbacks,
    ::testing::Values(
        ListCase{"groupes",
                 json::parse(R"({"listeClassesGroupes": {"V": [{"N": "A"}]},
                                            "listeClasses": {"V": [{"N": "B"}]}})"),
                 {"A"}},
        ListCase{"classes",
                 json::parse(R"({"listeClasses": {"V": [{"N": "B"}]},
                                            "listeRessources": {"V": [{"N": "C"}]}})"),
                 {"B"}},
        ListCase{"ressources", json::parse(R"({"listeRessources": {"V": [{"N": "C"}]}})"), {"C"}},
        // A present but unusable first list is not skipped for a later one.
        ListCase{"presentButEmpty",
                 json::parse(R"({"listeClassesGroupes": {"V": null},
                                                    "listeClasses": {"V": [{"N": "B"}]}})"),
                 {}},
        ListCase{"none", json::parse(R"({"autre": 1})"), {}},
        ListCase{"notAnObject", json::parse(R"([1, 2])"), {}}),
    [](const auto& info) { return info.param.name; });

// A missing L leaves the name empty and a missing G gives kind 1.
TEST(ClassListDecoding, DefaultsForAbsentMembers) {
  const auto items = decodeClassList(
      json::parse(R"({"listeClasses": {"V": [{"N": "B"}, {"N": "G", "L": "grp", "G": 2}]}})"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "");
  EXPECT_EQ(items[0].kind, 1);
  EXPECT_EQ(items[1].kind, 2);
}

// The subject and teacher keys are accepted with a lower or upper case first letter. Service 3 has
// neither, so its own label Atelier serves as the subject and the teacher stays empty.
TEST(ServiceDecoding, SubjectAndTeacherFallbacks) {
  const auto services = decodeServices(json::parse(R"({"listeServices": {"V": [
      {"N": "1", "L": "Maths 3A", "matiere": {"V": {"L": "MATHS"}}, "professeur": {"V": {"L": "M. A"}}},
      {"N": "2", "L": "Histoire", "Matiere": {"V": {"L": "HIST"}}, "Professeur": {"V": {"L": "Mme B"}}},
      {"N": "3", "L": "Atelier"}
  ]}})"));
  ASSERT_EQ(services.size(), 3u);
  EXPECT_EQ(services[0].subject, "MATHS");
  EXPECT_EQ(services[0].teacher, "M. A");
  EXPECT_EQ(services[1].subject, "HIST");
  EXPECT_EQ(services[1].teacher, "Mme B");
  EXPECT_EQ(services[2].subject, "Atelier");
  EXPECT_EQ(services[2].teacher, "");
}

TEST(StudentDecoding, ReadsEitherListAndDefaultsTheKind) {
  const auto students = decodeStudents(
      json::parse(R"({"ListeEleves": {"V": [{"N": "E1", "L": "Lea"}, {"N": "E2", "G": 5}]}})"));
  ASSERT_EQ(students.size(), 2u);
  EXPECT_EQ(students[0].kind, 4);
  EXPECT_EQ(students[1].kind, 5);
}

TEST(TeacherClassesBootstrap, AnnouncesTheGradeEntryTabFirst) {
  testing::FakeInstance fake;
  // Both calls get this same answer, yet one class comes back, so the answer to the navigation
  // call adds nothing to the result.
  fake.answerAll(json::parse(R"({"listeClasses": {"V": [{"N": "C1", "L": "3A"}]}})"));
  const auto classes = fake.run(teacherClassesBootstrap(fake.session()));
  ASSERT_EQ(classes.size(), 1u);
  ASSERT_EQ(fake.calls().size(), 2u);
  EXPECT_EQ(fake.calls()[0].function, "Navigation");
  EXPECT_EQ(fake.calls()[0].payload["data"]["onglet"], 23);
  EXPECT_EQ(fake.calls()[1].function, "listeClassesGroupes");
}

}  // namespace
}  // namespace brivel::pronote
