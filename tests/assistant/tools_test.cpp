// The tools as the model sees them, run on a session of the demo instance.
#include "assistant_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <regex>

namespace brivel::assistant::testing {
namespace {

// Calls the tools directly, with no model in between. The fake server has no script here, so a
// request to it would fail the test. The fixed dialect lets the suite use TEST_F.
class ToolsOnDemo : public AssistantTest {
 protected:
  std::string dialect() const override { return "brivel"; }

  // The coroutine runs on the core's context while the test thread waits for its result. An
  // exception inside the tool, or a result that is not JSON, throws here and fails the test.
  json run(const std::string& name, json args = json::object()) {
    auto result = asio::co_spawn(host->core.context(),
                                 assistant->tools.executeTool(name, std::move(args)),
                                 asio::use_future);
    return json::parse(result.get());
  }
};

TEST_F(ToolsOnDemo, ClassesStudentsAndGradesByName) {
  signInDemo();
  const std::string cls = realClassName();
  std::size_t pupils = 0;
  {
    // The lock is held for this read only, so it is free again by the time the tool asks the
    // instance for its data.
    std::lock_guard lock(instance->school()->mutex);
    for (const auto& g : instance->school()->groups)
      if (g.name == cls) pupils = g.student_ids.size();
  }
  // A class named with its number of pupils, as the model often repeats it.
  const json students = run("get_students", {{"classe", cls + " (" + std::to_string(pupils) + ")"}});
  EXPECT_EQ(students["class"], cls);
  EXPECT_EQ(students["count"], pupils);
  EXPECT_EQ(students["students"].size(), pupils);

  const json unknown = run("get_students", {{"class", "Classe inconnue"}});
  EXPECT_EQ(unknown["message"], "Classe \"Classe inconnue\" introuvable.");
  // The refusal lists the classes that do exist, which gives the model something to try next.
  EXPECT_NE(unknown["availableClasses"].dump().find(cls), std::string::npos);
  const json noClass = run("get_grades");
  EXPECT_EQ(noClass["message"], "Paramètre 'class' requis.");
  EXPECT_EQ(noClass["error"], true);
  EXPECT_EQ(run("get_bulletin")["message"], "Paramètre 'student' requis.");
  EXPECT_EQ(run("faire_cafe")["message"], "Outil inconnu : \"faire_cafe\".");
}

TEST_F(ToolsOnDemo, ReportCardOfAStudentNamedWithoutAClass) {
  signInDemo();
  std::string name;
  {
    std::lock_guard lock(instance->school()->mutex);
    const auto* school = instance->school();
    // Takes the first pupil of the first kind 1 group that is not empty.
    for (const auto& g : school->groups) {
      if (g.kind != 1 || g.student_ids.empty()) continue;
      name = school->find_student(g.student_ids.front())->name;
      break;
    }
  }
  ASSERT_FALSE(name.empty());
  // "LASTNAME Firstname" asked as "firstname lastname", the class found from the students.
  const auto space = name.find(' ');
  // Swaps the two parts around the first space: "DUPONT Léa" would be asked as "Léa DUPONT".
  const std::string asked = name.substr(space + 1) + " " + name.substr(0, space);
  const json card = run("get_bulletin", {{"eleve", asked}});
  // A report card is recognised by its `subjects`; an error answer has a `message` instead. The
  // dump is cut to keep a failure readable.
  EXPECT_TRUE(card.contains("subjects")) << card.dump().substr(0, 300);
}

TEST_F(ToolsOnDemo, AFirstNameTwoPupilsShareAsksWhichOneInsteadOfPickingOne) {
  std::string cls;
  {
    // Two pupils of one class renamed to share a first name, before anything is listed.
    std::lock_guard lock(instance->school()->mutex);
    auto* school = instance->school();
    for (const auto& g : school->groups) {
      if (g.kind != 1 || g.student_ids.size() < 2) continue;
      cls = g.name;
      // Groups hold only student ids, so the names are changed in the school's own list of
      // students.
      for (auto& s : school->students) {
        if (s.id == g.student_ids[0]) s.name = "DUPONT Léa";
        if (s.id == g.student_ids[1]) s.name = "MARTIN Léa";
      }
      break;
    }
  }
  ASSERT_FALSE(cls.empty());
  // Signing in comes after the renaming, so that the session can only ever have listed the new
  // names.
  signInDemo();
  const std::string ambiguous = "Plusieurs élèves correspondent à \"Léa\" : DUPONT Léa, MARTIN Léa";
  struct Case {
    json args;
    std::string message;  // empty: a report card comes back
  } cases[] = {
      {{{"eleve", "Léa"}}, ambiguous},                   // found through the name index
      {{{"eleve", "Léa"}, {"classe", cls}}, ambiguous},  // found in the class named
      {{{"eleve", "Léa Martin"}}, ""},
      {{{"student", "dupont"}, {"class", cls}}, ""},
  };
  for (const auto& c : cases) {
    const json card = run("get_bulletin", c.args);
    if (c.message.empty()) {
      EXPECT_TRUE(card.contains("subjects")) << c.args.dump() << card.dump().substr(0, 300);
    } else {
      EXPECT_EQ(card["error"], true) << c.args.dump();
      EXPECT_EQ(card["message"], c.message) << c.args.dump();
    }
  }
}

TEST_F(ToolsOnDemo, DiscussionsListedReadAndLimited) {
  signInDemo();
  std::size_t threads = 0;
  std::string subject;
  {
    std::lock_guard lock(instance->school()->mutex);
    threads = instance->school()->threads.size();
    subject = instance->school()->threads.front().subject;
  }
  // With three threads or fewer, the default limit could not be told from returning everything.
  ASSERT_GE(threads, 4u);
  // A null, zero or negative limit falls back to three discussions.
  for (const json& limit : {json(), json(0), json(-2)})
    EXPECT_EQ(run("list_discussions", {{"limit", limit}})["items"].size(), 3u) << limit;
  // A limit above the number of threads returns what there is.
  EXPECT_EQ(run("list_discussions", {{"limit", 1000}})["items"].size(), threads);

  EXPECT_EQ(run("read_discussion"), json({{"error", "Discussion introuvable"}}));
  const json read = run("read_discussion", {{"subject", subject}});
  EXPECT_EQ(read["subject"], subject);
  EXPECT_TRUE(read["messages"].contains("sents"));
  // "de la" has only short words. Reading would settle for the first discussion, but sending must
  // refuse, or the message could go to the wrong people.
  EXPECT_EQ(run("send_message", {{"subject", "de la"}, {"content", "x"}}),
            json({{"error", "Discussion introuvable"}}));
  EXPECT_EQ(run("send_message", {{"subject", subject}}), json({{"error", "Contenu du message requis"}}));
  // Without anyone to ask, nothing is sent.
  EXPECT_EQ(run("send_message", {{"subject", subject}, {"content", "x"}})["success"], false);
}

TEST_F(ToolsOnDemo, TimetableAndCahierWithDatesInSchoolWallClockText) {
  signInDemo();
  const std::regex wallClock(R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2})");
  const json week = run("get_timetable");
  ASSERT_FALSE(week["classes"].empty()) << week.dump().substr(0, 300);
  // regex_match needs the whole text to fit, so added seconds or a zone suffix would fail.
  EXPECT_TRUE(std::regex_match(week["classes"][0]["startDate"].get<std::string>(), wallClock));
  // The date has the right shape but no such month or day; the tool answers with an error message
  // instead of throwing.
  EXPECT_TRUE(run("get_timetable", {{"date", "2026-13-40"}})["message"].get<std::string>().starts_with(
      "Erreur : "));
  const json cahier = run("get_resources");
  EXPECT_TRUE(cahier.is_array()) << cahier.dump().substr(0, 300);
  // Searches the text of the whole result, so the key is caught at whatever depth it is nested.
  EXPECT_EQ(cahier.dump().find("\"possessions\""), std::string::npos);
}

}  // namespace
}  // namespace brivel::assistant::testing
