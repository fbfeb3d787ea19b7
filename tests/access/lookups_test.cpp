/*
 * Checks how a loosely written name or an identifier is turned into one entity or none, and how a
 * period is picked by name or by date. Name matching is tested as a series of steps from equality
 * down to containment: the first step with a hit settles the answer, and several hits in that step
 * raise a DataError. The French messages are compared in full, so a change of wording breaks these
 * tests as surely as a change of rule.
 */
#include "access/lookups.hpp"

#include <gtest/gtest.h>

namespace brivel::access {
namespace {

using pronote::EntityRef;

// The middle field is the same for each entity, so no expectation below can turn on it.
EntityRef ref(std::string id, std::string label) {
  return EntityRef{id, 1, label};
}

TEST(FindEntityByName, TheFirstStepWithAHitDecides) {
  const std::vector<EntityRef> classes = {ref("1", "3EME A"), ref("2", "3ème A Latin"),
                                          ref("3", "TERM S"), ref("4", "2nde B")};
  // "Léandre M." stands before "Léa D." on purpose: a containment search that took its first hit
  // would answer E1 for "léa".
  const std::vector<EntityRef> students = {ref("E1", "Léandre M."), ref("E2", "Léa D."),
                                           ref("E3", "Paul DURAND"), ref("E4", "Paule DURANDE")};
  struct Case {
    // Refers to one of the two vectors above without copying it, so both must outlive the table.
    const std::vector<EntityRef>& list;
    const char* name;
    const char* expectedId;  // nullptr: no match
  } cases[] = {
      {classes, "3ème a latin", "2"},     // equal, case ignored (accented letters too)
      {classes, "3eme a", "1"},           // equal beats the others
      {classes, "latin", "2"},            // whole word
      {classes, "TERM S groupe 2", "3"},  // label contained in the name
      {classes, "2 nde\tb", "4"},         // equal once white space is removed
      {classes, "1ère C", nullptr},
      {classes, "", nullptr},
      {classes, "  ", nullptr},
      {students, "léa", "E2"},      // whole word before "Léandre", which only contains it
      {students, "durand", "E3"},   // whole word: "DURANDE" only contains it
      {students, "andr", "E1"},     // contains, the only one
  };
  for (const auto& c : cases) {
    // The last argument is the plural noun of the error text; no row here expects an error, so
    // "élèves" does for the classes too.
    auto found = findEntityByName(c.list, c.name, "élèves");
    if (c.expectedId) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(found->id, c.expectedId) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
  }
}

TEST(FindEntityByName, SeveralHitsInTheDecidingStepFail) {
  const std::vector<EntityRef> students = {ref("E1", "MARTIN Léa"), ref("E2", "MARTIN Hugo"),
                                           ref("E3", "DUPONT Léa")};
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"martin", "Plusieurs élèves correspondent à \"martin\" : MARTIN Léa, MARTIN Hugo"},
      {"Léa", "Plusieurs élèves correspondent à \"Léa\" : MARTIN Léa, DUPONT Léa"},
      {"MART", "Plusieurs élèves correspondent à \"MART\" : MARTIN Léa, MARTIN Hugo"},
  };
  for (const auto& c : cases) {
    try {
      // A returned value is the failure here: the call must throw before the next line is reached.
      findEntityByName(students, c.name, "élèves");
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // "martin" alone is ambiguous, but the full name equals one label, so the equality step decides
  // with a single hit.
  EXPECT_EQ(findEntityByName(students, "martin hugo", "élèves")->id, "E2");
}

TEST(FindClassById, MatchesTheIdentifierOnly) {
  const std::vector<EntityRef> classes = {ref("10", "A"), ref("11", "10")};
  EXPECT_EQ(findClassById(classes, "10")->label, "A");
  // "A" is the label of class 10, yet it finds nothing, because labels play no part in this
  // lookup.
  EXPECT_FALSE(findClassById(classes, "A"));
}

TEST(ResolvePeriod, ByNameThenCalendar) {
  using namespace std::chrono;
  // Gives noon on a day of 2025, so day(12, 5) falls after T1's end on 30 November and before T2's
  // start on 10 December.
  auto day = [](int m, int d) { return local_days{year{2025} / m / d} + hours{12}; };
  std::vector<pronote::Period> periods = {
      {"T1", 2, "Trimestre 1", day(9, 1), day(11, 30)},
      {"T2", 2, "Trimestre 2", day(12, 10), day(3, 15)},
  };
  // The second period's dates wrap over the year end in this fixture; fix them.
  periods[1].endDate = local_days{year{2026} / 3 / 15} + hours{12};
  struct Case {
    const char* what;
    std::optional<std::string> name;
    pronote::Date now;
    const char* expected;
  } cases[] = {
      {"named, case ignored", "trimestre 2", day(10, 1), "T2"},
      {"running period", std::nullopt, day(12, 20), "T2"},
      {"between two periods: the one that ended last", std::nullopt, day(12, 5), "T1"},
      {"before the first period", std::nullopt, day(8, 1), "T1"},
      {"after the last period", std::nullopt, local_days{year{2026} / 7 / 1}, "T2"},
  };
  for (const auto& c : cases) {
    auto p = resolvePeriod(periods, c.name, c.now);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(p->id, c.expected) << c.what;
  }
  // With no periods and no name the answer is empty, not an error.
  EXPECT_FALSE(resolvePeriod({}, std::nullopt, day(1, 1)));
  // Another period than the one named would show other grades without a word.
  try {
    // 1 October lies inside Trimestre 1, so a fallback on the calendar would return T1 here
    // instead of throwing.
    resolvePeriod(periods, "Semestre 1", day(10, 1));
    ADD_FAILURE() << "an unknown period name was accepted";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(),
                 "Période \"Semestre 1\" introuvable (périodes : Trimestre 1, Trimestre 2)");
  }
}

}  // namespace
}  // namespace brivel::access
