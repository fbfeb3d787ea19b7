#include "access/data_service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "fake_pronote.hpp"
#include "pronote/discussions.hpp"
#include "run_coroutine.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;
using testing::runCoroutine;

json ref(const char* id, int kind, const char* label) {
  return {{"N", id}, {"G", kind}, {"L", label}};
}
json listOf(std::vector<json> items) {
  return {{"_T", 24}, {"V", items}};
}

class DataServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto session = pronote.session(io);
    using namespace std::chrono;
    session->instance.firstMonday = local_days{year{2025} / 9 / 1};
    session->instance.periods = {
        {"P1", 2, "Trimestre 1", local_days{year{2025} / 9 / 1}, local_days{year{2025} / 11 / 30}},
        {"P2", 2, "Trimestre 2", local_days{year{2025} / 12 / 1}, local_days{year{2026} / 3 / 1}}};
    registry.registerSession(session, "M. Prof", "", "p1");
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return runCoroutine(io, std::move(task));
  }
  std::string failureOf(std::function<asio::awaitable<json>()> call) {
    try {
      run(call());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  void classesFromBootstrap() {
    pronote.answer("listeClassesGroupes",
                   {{{"listeClassesGroupes",
                      listOf({ref("C1", 1, "3EME A"), ref("C2", 2, "TS Spé Maths")})}}});
  }

  asio::io_context io;
  testing::FakePronote pronote;
  SessionRegistry registry;
  DataService data{registry, [] {
                     using namespace std::chrono;
                     return local_days{year{2025} / 10 / 6} + hours{10};
                   }};
};

TEST_F(DataServiceTest, WithoutActiveSessionEveryOperationFails) {
  registry.clearSessions();
  for (auto call : std::vector<std::function<asio::awaitable<json>()>>{
           [&] { return data.fetchClasses(); }, [&] { return data.fetchPeriods(); },
           [&] { return data.fetchTimetable(std::nullopt); },
           [&] { return data.fetchDiscussionsList(); },
           [&] { return data.fetchGrades("3EME A", std::nullopt, std::nullopt); }})
    EXPECT_EQ(failureOf(call), "Pas de session Pronote active");
}

TEST_F(DataServiceTest, DiscoveryUsesTheTimetableThenTheLargerClassList) {
  pronote.answer("listeClassesGroupes",
                 {{{"listeClassesGroupes", listOf({})}},  // step 1 yields nothing
                  {{"listeClassesGroupes", listOf({ref("C1", 1, "3EME A"), ref("C2", 2, "G1"),
                                                   ref("C3", 1, "4EME B")})}}});
  json lesson = {{"N", "L1"},
                 {"place", 0},
                 {"duree", 1},
                 {"DateDuCours", {{"_T", 7}, {"V", "06/10/2025 08:00:00"}}},
                 {"ListeContenus", listOf({ref("C1", 1, "3EME A"), ref("S", 16, "Maths")})}};
  pronote.answer("PageEmploiDuTemps", {{{"ListeCours", json::array({lesson, lesson})}}});

  auto classes = run(data.fetchClasses());
  EXPECT_EQ(classes, json::parse(R"([{"id":"C1","name":"3EME A","kind":1},
      {"id":"C2","name":"G1","kind":2},{"id":"C3","name":"4EME B","kind":1}])"));
  // Cached: a second call asks nothing.
  int before = pronote.calls("listeClassesGroupes");
  run(data.fetchClasses());
  EXPECT_EQ(pronote.calls("listeClassesGroupes"), before);
}

TEST_F(DataServiceTest, DiscoveryFailingEverywhereYieldsAnEmptyListAndRetriesNextTime) {
  const json refused = {{"Erreur", {{"Titre", "Refus"}}}};
  pronote.answer("listeClassesGroupes", {refused});
  pronote.answer("PageEmploiDuTemps", {refused});
  pronote.answer("PageNotes", {refused});
  EXPECT_EQ(run(data.fetchClasses()), json::array());
  const int before = pronote.calls("listeClassesGroupes");
  run(data.fetchClasses());
  EXPECT_GT(pronote.calls("listeClassesGroupes"), before);
}

TEST_F(DataServiceTest, ClassArgumentResolution) {
  classesFromBootstrap();
  pronote.answer("ListeServices", {{{"services", listOf({ref("S1", 0, "Mathématiques")})}}});
  struct Case {
    const char* argument;
    const char* failure;  // empty: found
  } cases[] = {{"C2", ""},
               {"ts spé  maths", ""},
               {"TSSpéMaths", ""},
               {"5EME Z", "Classe \"5EME Z\" introuvable"}};
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { return data.fetchServices(c.argument, std::nullopt); }), c.failure)
        << c.argument;
  }
  EXPECT_EQ(run(data.fetchServices("C2", std::nullopt)),
            json::parse(R"([{"id":"S1","name":"Mathématiques"}])"));
}

TEST_F(DataServiceTest, ServicesThatFailedOnceStayCachedEmpty) {
  classesFromBootstrap();
  pronote.answer("ListeServices", {{{"Erreur", {{"Titre", "Refus"}}}}});
  EXPECT_EQ(run(data.fetchServices("C1", std::nullopt)), json::array());
  EXPECT_EQ(run(data.fetchServices("C1", "Trimestre 2")), json::array());
  EXPECT_EQ(pronote.calls("ListeServices"), 1);
}

TEST_F(DataServiceTest, GradesNeedAServiceNameOnlyWhenThereAreSeveral) {
  classesFromBootstrap();
  pronote.answer(
      "ListeServices",
      {{{"services", listOf({ref("S1", 0, "Mathématiques"), ref("S2", 0, "Physique")})}}});
  json page = {{"service", {{"N", "S2"}, {"L", "Physique"}}},
               {"listeEleves", listOf({ref("E1", 4, "DUPONT Marie"), ref("E2", 4, "MARTIN Léo")})},
               {"listeDevoirs", listOf({})}};
  pronote.answer("PageNotes", {page});

  EXPECT_EQ(failureOf([&] { return data.fetchGrades("C1", std::nullopt, std::nullopt); }),
            "Paramètre service requis (plusieurs services disponibles)");
  EXPECT_EQ(failureOf([&] { return data.fetchGrades("C1", "Chimie", std::nullopt); }),
            "Service \"Chimie\" introuvable");

  auto grades = run(data.fetchGrades("C1", "physique", "Trimestre 1"));
  EXPECT_EQ(grades["service"]["name"], "Physique");
  const json& sent = pronote.requests("PageNotes").back()["data"];
  EXPECT_EQ(sent["service"]["N"], "S2");
  EXPECT_EQ(sent["periode"]["N"], "P1");
  // The page's students now stand for the class's students.
  EXPECT_EQ(run(data.fetchStudents("C1", std::nullopt)),
            json::parse(R"([{"id":"E1","name":"DUPONT Marie","kind":4},
                            {"id":"E2","name":"MARTIN Léo","kind":4}])"));
  EXPECT_EQ(pronote.calls("ListeEleves"), 0);
}

TEST_F(DataServiceTest, GradesWithASingleServiceNeedNoName) {
  classesFromBootstrap();
  pronote.answer("ListeServices", {{{"services", listOf({ref("S1", 0, "Mathématiques")})}}});
  pronote.answer("PageNotes", {{{"service", {{"N", "S1"}, {"L", "Mathématiques"}}}}});
  auto grades = run(data.fetchGrades("3eme a", std::nullopt, std::nullopt));
  EXPECT_EQ(grades["service"]["id"], "S1");
  EXPECT_EQ(pronote.requests("PageNotes").back()["data"]["periode"]["N"], "P1");
}

TEST_F(DataServiceTest, BulletinOfAnUnknownStudentFails) {
  classesFromBootstrap();
  pronote.answer("ListeEleves", {{{"listeEleves", listOf({ref("E1", 4, "DUPONT Marie")})}}});
  EXPECT_EQ(failureOf([&] { return data.fetchBulletin("Zoé", "C1", std::nullopt); }),
            "Élève \"Zoé\" introuvable");
}

TEST_F(DataServiceTest, DiscussionByIndexNeedsAListingFirst) {
  EXPECT_EQ(failureOf([&] { return data.fetchDiscussionMessagesByIndex(0); }),
            "Discussion introuvable dans le cache");
}

TEST_F(DataServiceTest, ResourcesFromALaterStartThanEndAreEmpty) {
  using namespace std::chrono;
  auto later = local_days{year{2025} / 10 / 20};
  auto earlier = local_days{year{2025} / 10 / 6};
  EXPECT_EQ(run(data.fetchResources(later, earlier)), json::array());
  EXPECT_EQ(pronote.calls("PageEmploiDuTemps"), 0);
}

TEST_F(DataServiceTest, PeriodsAreDayKeys) {
  auto periods = run(data.fetchPeriods());
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0],
            json({{"name", "Trimestre 1"}, {"start", "2025-09-01"}, {"end", "2025-11-30"}}));
}

// Restores the process time zone when the test ends.
class MachineTimeZone {
 public:
  MachineTimeZone() {
    if (const char* old = std::getenv("TZ")) old_ = old;
  }
  ~MachineTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  void set(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The same answers give the same screen texts on a machine set to the school's zone, to UTC, to
// Tokyo or to Nouméa: the lesson Pronote places at 09:00 is shown at 09:00, in its week.
TEST_F(DataServiceTest, ScreenTextsDoNotDependOnTheMachineTimeZone) {
  pronote.answer(
      "PageEmploiDuTemps",
      {{{"ListeCours",
         json::array(
             {{{"N", "L1"}, {"place", 1}, {"duree", 1},
               {"DateDuCours", {{"_T", 7}, {"V", "09/03/2026 09:00:00"}}}},
              // The Monday after summer time began in Paris, ending at a block label.
              {{"N", "L2"}, {"place", 10}, {"duree", 1},
               {"DateDuCours", {{"_T", 7}, {"V", "30/03/2026 08:00:00"}}}},
              // Late on a Sunday: the day and week do not move.
              {{"N", "L3"}, {"place", 9}, {"duree", 1},
               {"DateDuCours", {{"_T", 7}, {"V", "29/03/2026 23:30:00"}}},
               {"DateDuCoursFin", {{"_T", 7}, {"V", "29/03/2026 23:59:00"}}}}})}}});
  const json expected = {{"L1", "09/03/2026 09:00", "09/03/2026 10:00", 28},
                         {"L3", "29/03/2026 23:30", "29/03/2026 23:59", 30},
                         {"L2", "30/03/2026 08:00", "30/03/2026 09:00", 31}};
  MachineTimeZone machine;
  for (const char* zone : {"Europe/Paris", "UTC", "Asia/Tokyo", "Pacific/Noumea"}) {
    machine.set(zone);
    const json timetable = run(data.fetchTimetable(pronote::parseDayKey("2026-03-09")));
    json seen = json::array();
    for (const auto& lesson : timetable["classes"])
      seen.push_back({lesson["id"], lesson["startDate"], lesson["endDate"], lesson["weekNumber"]});
    EXPECT_EQ(seen, expected) << zone;
    EXPECT_EQ(pronote.requests("PageEmploiDuTemps").back()["data"]["NumeroSemaine"], 28) << zone;
    EXPECT_EQ(run(data.fetchPeriods())[1]["start"], "2025-12-01") << zone;
  }
}

}  // namespace
}  // namespace brivel::access
