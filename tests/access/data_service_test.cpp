/*
 * Checks the data service against a fake Pronote instance: the values it returns, the text of its
 * failures and the requests it sends. A test queues the canned answers it needs by function name,
 * calls the service through run or failureOf, then reads the fake's request counts and recorded
 * data. The fixture registers one active session and fixes the clock. Lists fetched in a test can
 * be cached for the rest of it, so the order of calls within a test matters.
 */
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
// Taking a vector keeps a single item as a list of one, and an empty brace pair gives an empty
// list.
json listOf(std::vector<json> items) {
  return {{"_T", 24}, {"V", items}};
}

class DataServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto session = pronote.session(io);
    using namespace std::chrono;
    session->instance.firstMonday = local_days{year{2025} / 9 / 1};
    // The fixed clock below falls in the first of these two adjoining periods, and a call that
    // names no period is expected to send P1.
    session->instance.periods = {
        {"P1", 2, "Trimestre 1", local_days{year{2025} / 9 / 1}, local_days{year{2025} / 11 / 30}},
        {"P2", 2, "Trimestre 2", local_days{year{2025} / 12 / 1}, local_days{year{2026} / 3 / 1}}};
    registry.registerSession(session, "M. Prof", "", "p1");
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return runCoroutine(io, std::move(task));
  }
  // Returns the exception's message, or an empty text when the call completes; the case tables
  // rely on that. The coroutine is created inside the try as well.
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
  // Declared before the registry so that it is destroyed after it: the registered session's
  // fetcher keeps a plain pointer to this object.
  testing::FakePronote pronote;
  SessionRegistry registry;
  // Fixed clock, Monday 6 October 2025 at 10:00, so results do not depend on the day of the run.
  DataService data{registry, [] {
                     using namespace std::chrono;
                     return local_days{year{2025} / 10 / 6} + hours{10};
                   }};
};

// No answer is queued, and even the grades call reports the missing session rather than an unknown
// class.
TEST_F(DataServiceTest, WithoutActiveSessionEveryOperationFails) {
  registry.clearSessions();
  for (auto call : std::vector<std::function<asio::awaitable<json>()>>{
           [&] { return data.fetchClasses(); }, [&] { return data.fetchPeriods(); },
           [&] { return data.fetchTimetable(std::nullopt); },
           [&] { return data.fetchDiscussionsList(); },
           [&] { return data.fetchGrades("3EME A", std::nullopt, std::nullopt); }})
    EXPECT_EQ(failureOf(call), "Pas de session Pronote active");
}

// The first listing is empty, so the timetable is read and gives C1. The second listing then
// brings three entries, more than that one, and is the one kept. The lesson's subject, of kind 16,
// must not show up as a class.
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

// A refusal from each of the three sources counts as finding nothing, not as a failure. The empty
// result is not kept, so the second call asks again.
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

// A class is named by its identifier or by its label, ignoring case and spaces: the label typed
// with two spaces in a row and the one typed with none both reach C2.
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

// A refusal of the list is remembered as empty; an expired session is reported and the list is
// asked for again next time, once the session is back.
TEST_F(DataServiceTest, OnlyRefusalsAreCachedAsEmptyLists) {
  classesFromBootstrap();
  // This title sets an expiry apart from a plain refusal: it surfaces as an exception instead of
  // an empty list.
  const json expired = {{"Erreur", {{"Titre", "La page a expiré"}}}};
  const json students = {{"listeEleves", listOf({ref("E1", 4, "DUPONT Marie")})}};
  // Served in turn, so the second call reaches the real list only if the expiry was not cached.
  pronote.answer("ListeEleves", {expired, students});
  pronote.answer("ListeServices", {expired, {{"services", listOf({ref("S1", 0, "Maths")})}}});
  EXPECT_EQ(failureOf([&] { return data.fetchStudents("C1", std::nullopt); }),
            "The session has expired");
  EXPECT_EQ(failureOf([&] { return data.fetchServices("C1", std::nullopt); }),
            "The session has expired");
  EXPECT_EQ(run(data.fetchStudents("C1", std::nullopt)).size(), 1u);
  EXPECT_EQ(run(data.fetchServices("C1", std::nullopt)).size(), 1u);
}

// A refusal would move discovery on to the timetable and the grades page; an expiry stops it at
// the first step and leaves the class cache empty.
TEST_F(DataServiceTest, DiscoveryEndsOnAnExpiredSession) {
  pronote.answer("listeClassesGroupes", {{{"Erreur", {{"Titre", "La page a expiré"}}}}});
  EXPECT_EQ(failureOf([&] { return data.fetchClasses(); }), "The session has expired");
  EXPECT_EQ(pronote.calls("PageEmploiDuTemps"), 0);
  EXPECT_EQ(pronote.calls("PageNotes"), 0);
  EXPECT_TRUE(registry.activeGradeCache()->classes.empty());
}

// The period name is checked before the service list is requested, and the message offers the
// names that exist.
TEST_F(DataServiceTest, AnUnknownPeriodNameFails) {
  classesFromBootstrap();
  EXPECT_EQ(failureOf([&] { return data.fetchServices("C1", "Semestre 1"); }),
            "Période \"Semestre 1\" introuvable (périodes : Trimestre 1, Trimestre 2)");
  EXPECT_EQ(pronote.calls("ListeServices"), 0);
}

TEST_F(DataServiceTest, ServicesThatFailedOnceStayCachedEmpty) {
  classesFromBootstrap();
  pronote.answer("ListeServices", {{{"Erreur", {{"Titre", "Refus"}}}}});
  EXPECT_EQ(run(data.fetchServices("C1", std::nullopt)), json::array());
  // Another period, yet still one request in total: the empty list remembered for C1 serves
  // Trimestre 2 as well.
  EXPECT_EQ(run(data.fetchServices("C1", "Trimestre 2")), json::array());
  EXPECT_EQ(pronote.calls("ListeServices"), 1);
}

// With two services, a missing name is an error rather than a guess. The name physique matches
// without regard to case, and the request then carries S2 and P1.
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
  // No ListeEleves answer is queued either, so the two students can only come from the grades
  // page.
  EXPECT_EQ(pronote.calls("ListeEleves"), 0);
}

// The lone service is taken by default. The page leaves out its students and assignments, which
// must not make the call fail.
TEST_F(DataServiceTest, GradesWithASingleServiceNeedNoName) {
  classesFromBootstrap();
  pronote.answer("ListeServices", {{{"services", listOf({ref("S1", 0, "Mathématiques")})}}});
  pronote.answer("PageNotes", {{{"service", {{"N", "S1"}, {"L", "Mathématiques"}}}}});
  auto grades = run(data.fetchGrades("3eme a", std::nullopt, std::nullopt));
  EXPECT_EQ(grades["service"]["id"], "S1");
  EXPECT_EQ(pronote.requests("PageNotes").back()["data"]["periode"]["N"], "P1");
}

// A name may be partial and in any case: marius fits only E2, while dupont fits both students and
// fails with the candidates listed. A failing case must not request a report card.
TEST_F(DataServiceTest, BulletinStudentByIdentifierOrByUnambiguousName) {
  classesFromBootstrap();
  pronote.answer("ListeEleves", {{{"listeEleves", listOf({ref("E1", 4, "DUPONT Marie"),
                                                          ref("E2", 4, "DUPONT Marius")})}}});
  pronote.answer("PageBulletins", {{{"ListeServices", listOf({})}}});
  using Opt = std::optional<std::string>;
  struct Case {
    Opt id, name;
    const char* failure;  // empty: the report card of E2 is asked for
  } cases[] = {
      {"E2", std::nullopt, ""},
      {std::nullopt, "marius", ""},
      {"E9", std::nullopt, "Élève \"E9\" introuvable"},
      {std::nullopt, "Zoé", "Élève \"Zoé\" introuvable"},
      {std::nullopt, "dupont",
       "Plusieurs élèves correspondent à \"dupont\" : DUPONT Marie, DUPONT Marius"},
      {std::nullopt, std::nullopt, "Paramètre studentId ou student requis"},
  };
  for (const auto& c : cases) {
    const int before = pronote.calls("PageBulletins");
    EXPECT_EQ(failureOf([&] { return data.fetchBulletin(c.id, c.name, "C1", std::nullopt); }),
              c.failure)
        << c.id.value_or(c.name.value_or("-"));
    if (*c.failure) {
      EXPECT_EQ(pronote.calls("PageBulletins"), before);
    } else {
      EXPECT_EQ(pronote.requests("PageBulletins").back()["data"]["eleve"]["N"], "E2");
    }
  }
}

TEST_F(DataServiceTest, DiscussionsAreFoundByIdAfterOneNewListing) {
  // The same identifier goes into both message references, so the request sent later shows which
  // discussion was opened.
  auto discussion = [](const char* id, const char* subject) {
    return json{{"estUneDiscussion", true},
                {"libelleDate", "lundi 08h15"},
                {"objet", subject},
                {"messagePourParticipants", {{"V", {{"N", id}}}}},
                {"listePossessionsMessages", {{"V", json::array({{{"N", id}}})}}}};
  };
  pronote.answer("ListeMessagerie",
                 {{{"listeMessagerie", listOf({discussion("D1", "Sortie")})}},
                  {{"listeMessagerie", listOf({discussion("D2", "Conseil"),
                                               discussion("D1", "Sortie")})}}});
  pronote.answer("ListeMessages", {{{"listeMessages", listOf({})}}});
  run(data.fetchDiscussionsList());

  // D2 arrived after the listing: one more listing finds it, where an index would now point
  // at another discussion.
  run(data.fetchDiscussionMessages("D2", false));
  EXPECT_EQ(pronote.calls("ListeMessagerie"), 2);
  EXPECT_EQ(pronote.requests("ListeMessages").back()["data"]["listePossessionsMessages"],
            json::array({{{"N", "D2"}}}));
  run(data.fetchDiscussionMessages("D1", false));
  EXPECT_EQ(pronote.calls("ListeMessagerie"), 2);

  EXPECT_EQ(failureOf([&] { return data.fetchDiscussionMessages("D9", false); }),
            "Discussion introuvable dans le cache");
  // An unknown identifier costs exactly one more listing, from 2 to 3, before the call fails.
  EXPECT_EQ(pronote.calls("ListeMessagerie"), 3);
}

TEST_F(DataServiceTest, CahierSaveWithoutACourseSendsNothing) {
  // Three ways of lacking a course: the key is absent, its text is empty, or it holds an empty
  // object. Each is caught before anything is sent.
  for (const json& request :
       {json{{"weekNumber", 5}, {"entries", json::array()}},
        json{{"courseId", ""}, {"weekNumber", 5}}, json{{"courseId", json::object()}}}) {
    EXPECT_EQ(failureOf([&] { return data.cahierSave(request); }),
              "Cours manquant : le cahier de textes ne peut pas être enregistré sans cours")
        << request;
  }
  EXPECT_EQ(pronote.calls("SaisieCahierDeTextes"), 0);
}

// Start 20 October, end 6 October: a reversed range is an empty result, not a failure, and the
// timetable is not queried.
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
    // Copied at once, because the pointer from getenv may no longer hold after setenv.
    if (const char* old = std::getenv("TZ")) old_ = old;
  }
  ~MachineTimeZone() {
    // A variable that was unset is removed again, since the C library treats an empty TZ
    // differently from a missing one.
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
  // L1 and L2 bring no end, so it comes from the fake's block labels. L1, one block at place 1,
  // ends with the second label, 10h00. With ten blocks a day, place 10 is the first block of the
  // next day, so L2 ends at 09h00. L3 brings its own end, which wins over the label.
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
  // Sorted by start, so L3 precedes L2, unlike in the answer. Weeks count from Monday 1 September
  // 2025: 9 March is 189 days later, 27 full weeks, hence week 28. Sunday 29 March is 209 days
  // later, still week 30, and day 210 opens week 31.
  const json expected = {{"L1", "09/03/2026 09:00", "09/03/2026 10:00", 28},
                         {"L3", "29/03/2026 23:30", "29/03/2026 23:59", 30},
                         {"L2", "30/03/2026 08:00", "30/03/2026 09:00", 31}};
  MachineTimeZone machine;
  for (const char* zone : {"Europe/Paris", "UTC", "Asia/Tokyo", "Pacific/Noumea"}) {
    machine.set(zone);
    // Parsed after the zone is set, so reading the day key is tested in each zone too.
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
