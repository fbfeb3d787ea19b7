// A teacher's whole journey through the real executable: `brivel --serve` with the demonstration
// account's instance embedded on a loopback port of its own, driven only over HTTP. Sign-in,
// every kind of teacher data, writes read back, a restart that reconnects from the stored token,
// password and PIN sign-ins; no answer or event ever carries a login token or a stored record.
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "access/secret_box.hpp"
#include "app/served_program.hpp"
#include "app/test_home.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;
using brivel::testing::ServedProgram;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "dd/mm/yyyy HH:MM" (the school wall-clock text of the screens) → "yyyy-mm-dd".
std::string dayKey(const std::string& wallClock) {
  if (wallClock.size() != 16) {
    ADD_FAILURE() << "not a wall-clock text: " << wallClock;
    return {};
  }
  return wallClock.substr(6, 4) + "-" + wallClock.substr(3, 2) + "-" + wallClock.substr(0, 2);
}

// Whether `value` is a non-empty list whose first element has every key, or an object that does.
::testing::AssertionResult hasShape(const json& value, bool list,
                                    const std::vector<std::string>& keys) {
  const json* subject = &value;
  if (list) {
    if (!value.is_array() || value.empty())
      return ::testing::AssertionFailure() << "not a non-empty list: " << value.dump();
    subject = &value[0];
  }
  if (!subject->is_object())
    return ::testing::AssertionFailure() << "not an object: " << subject->dump();
  for (const auto& key : keys)
    if (!subject->contains(key))
      return ::testing::AssertionFailure() << "no `" << key << "` in " << subject->dump();
  return ::testing::AssertionSuccess();
}

class ServeJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = brivel::testing::fresh_test_home("brivel-journey-");
    // A demo instance port of this test's own, so that parallel runs never meet.
    demoUrl = "http://127.0.0.1:" + std::to_string(brivel::testing::freeLoopbackPort()) + "/pronote/";
    std::ofstream(home / "brivel.json") << json{{"demo_url", demoUrl}}.dump();
  }
  void TearDown() override { fs::remove_all(home); }

  // One run of the program over this test's folders.
  std::unique_ptr<ServedProgram> start() {
    auto program = std::make_unique<ServedProgram>(
        std::map<std::string, std::string>{{"HOME", home.string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"XDG_CACHE_HOME", (home / "cache").string()},
                                           {"XDG_CONFIG_DIRS", (home / "etc").string()},
                                           {"BRIVEL_CONFIG", (home / "brivel.json").string()}},
        // Loopback traffic goes straight to the demo instance, and the profile key stays in this
        // test's folder rather than in the user's keyring.
        std::vector<std::string>{"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
    if (!program->started()) return nullptr;
    return program;
  }

  fs::path storeDir() const { return home / "config" / "com.brivel.app"; }

  // The login tokens of the stored profiles, decrypted with the profile key as the program does.
  std::vector<std::string> storedTokens() {
    const std::string onDisk = fileText(storeDir() / "credentials.json");
    json store = json::parse(onDisk, nullptr, false);
    std::string keyText = fileText(storeDir() / "profiles.key");
    while (!keyText.empty() && keyText.back() == '\n') keyText.pop_back();
    auto key = access::base64Decode(keyText);
    // Without a keyring the profile key lives in a file only its user may read.
    const auto others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(storeDir() / "profiles.key").permissions() & others, fs::perms::none);
    EXPECT_EQ(fs::status(storeDir()).permissions() & others, fs::perms::none);
    if (!store.is_object() || !store.contains("brivel_profiles") || !key) {
      ADD_FAILURE() << "no stored profiles or no profile key";
      return {};
    }
    const std::string sealed = store["brivel_profiles"].get<std::string>();
    EXPECT_TRUE(access::isSealed(sealed));
    auto plain = access::unseal(sealed, *key);
    if (!plain) {
      ADD_FAILURE() << "the stored profiles do not open with the profile key";
      return {};
    }
    std::vector<std::string> tokens;
    for (const auto& profile : json::parse(*plain))
      if (!profile.value("pronoteToken", "").empty()) {
        tokens.push_back(profile["pronoteToken"]);
        EXPECT_EQ(onDisk.find(tokens.back()), std::string::npos) << "token in the clear";
      }
    return tokens;
  }

  // No text that crossed the bridge holds a stored token or a secret-bearing member.
  void expectNoSecretIn(const std::vector<std::string>& texts,
                        const std::vector<std::string>& tokens) {
    ASSERT_FALSE(tokens.empty());
    for (const auto& text : texts) {
      EXPECT_EQ(text.find("pronoteToken"), std::string::npos) << text;
      EXPECT_EQ(text.find("automationBlob"), std::string::npos) << text;
      for (const auto& token : tokens) EXPECT_EQ(text.find(token), std::string::npos) << text;
    }
  }

  fs::path home;
  std::string demoUrl;
};

// What the reads of one signed-in teacher lead to, for the writes that follow.
struct Lesson {
  json entry;       // a lesson of the timetable
  std::string day;  // yyyy-mm-dd
};

// Every data command, each with arguments taken from an earlier answer.
Lesson readEverything(ServedProgram& p) {
  const json classes = p.call("fetch_classes");
  EXPECT_TRUE(hasShape(classes, true, {"id", "name", "kind"}));
  const json services = p.call("fetch_services", {{"class", classes[0]["name"]}});
  EXPECT_TRUE(hasShape(services, true, {"id", "name"}));
  const json students = p.call("fetch_students", {{"class", classes[0]["id"]}});
  EXPECT_TRUE(hasShape(students, true, {"id", "name", "kind"}));

  const json timetable = p.call("fetch_timetable");
  EXPECT_TRUE(hasShape(timetable, false, {"classes"}));
  Lesson lesson;
  for (const auto& entry : timetable.value("classes", json::array()))
    if (entry.value("is", "") == "lesson" && !entry.value("canceled", false)) lesson.entry = entry;
  if (lesson.entry.is_null()) {
    ADD_FAILURE() << "the demo timetable has no lesson this week";
    return lesson;
  }
  lesson.day = dayKey(lesson.entry.value("startDate", ""));

  // Lessons with a cahier de textes have a published resource.
  const json resources = p.call("fetch_resources", {{"from", lesson.day}, {"to", lesson.day}});
  json resourceId;
  for (const auto& r : resources)
    if (r.value("hasResource", false)) resourceId = r["id"];
  EXPECT_FALSE(resourceId.is_null()) << resources.dump();

  const json discussions = p.call("fetch_discussions");
  EXPECT_TRUE(hasShape(discussions, false, {"items"}));
  EXPECT_FALSE(discussions.value("items", json::array()).empty());

  struct Read {
    const char* command;
    json args;
    bool list;
    std::vector<std::string> keys;
  };
  const std::vector<Read> reads{
      {"fetch_periods", {}, true, {"name", "start", "end"}},
      {"fetch_timetable", {{"date", lesson.day}}, false, {"classes"}},
      {"fetch_grades",
       {{"class", classes[0]["name"]}, {"service", services[0]["name"]}},
       false,
       {"assignments", "service"}},
      {"fetch_bulletin",
       {{"studentId", students[0]["id"]}, {"class", classes[0]["id"]}},
       false,
       {"subjects", "overallAssessments", "url"}},
      {"cahier_load",
       {{"courseId", lesson.entry["id"]}, {"weekNumber", lesson.entry["weekNumber"]}},
       false,
       {"entries", "services", "classes", "courseStart", "defaultHomeworkDate"}},
      {"fetch_attendance_sheet",
       {{"courseId", lesson.entry["id"]}, {"date", lesson.day}},
       false,
       {"students", "presentCount", "totalCount", "saveMetadata"}},
      {"fetch_resource_content", {{"id", resourceId}}, false, {"id", "contents", "subject"}},
      {"fetch_discussion_messages",
       {{"id", discussions["items"][0]["participantsMessageID"]}},
       false,
       {"sents", "sendAction"}},
      {"fetch_recipients", {}, true, {"id", "kind", "name"}},
  };
  for (const auto& read : reads)
    EXPECT_TRUE(hasShape(p.call(read.command, read.args), read.list, read.keys)) << read.command;
  return lesson;
}

// Refusals cross the transport as the interface expects them: the data service's own texts in a
// {name, message} object, the command table's checks as plain text.
void expectRefusals(ServedProgram& p, const Lesson& lesson) {
  const json classId = p.call("fetch_classes")[0]["id"];
  const json periods = p.call("fetch_periods");
  std::string periodNames;
  for (const auto& period : periods)
    periodNames += (periodNames.empty() ? "" : ", ") + period["name"].get<std::string>();
  struct Case {
    const char* command;
    json args;
    json error;  // the whole error when a text, else its message
  };
  const std::vector<Case> cases{
      {"fetch_attendance_sheet",
       {{"courseId", lesson.entry["id"]}, {"date", "2026-02-30"}},
       "Date invalide: 2026-02-30"},
      {"fetch_timetable", {{"date", "demain"}}, "Date invalide: demain"},
      {"fetch_services", {{"class", "Classe inconnue"}}, "Classe \"Classe inconnue\" introuvable"},
      {"fetch_discussion_messages", {{"id", "inconnue"}}, "Discussion introuvable dans le cache"},
      {"fetch_services",
       {{"class", classId}, {"period", "Semestre 9"}},
       "Période \"Semestre 9\" introuvable (périodes : " + periodNames + ")"},
      {"save_attendance_sheet",
       {{"request",
         {{"courseId", lesson.entry["id"]}, {"date", "2026-11-31"}, {"students", json::array()}}}},
       "Date invalide: 2026-11-31"},
      {"save_attendance_sheet",
       {{"request", {{"courseId", lesson.entry["id"]}, {"date", lesson.day}, {"students", "E1"}}}},
       "Paramètre \"students\" invalide : une liste est attendue"},
      {"cahier_save",
       {{"request", {{"weekNumber", lesson.entry["weekNumber"]}, {"entries", json::array()}}}},
       "Cours manquant : le cahier de textes ne peut pas être enregistré sans cours"},
      {"signin_complete_security", {{"pendingId", "inconnu"}}, "Connexion en attente introuvable"},
      {"fetch_services", json::object(), "fetch_services: missing required argument `class`"},
  };
  for (const auto& c : cases) {
    const json error = p.failure(c.command, c.args);
    EXPECT_EQ(error.is_object() ? error.value("message", json()) : error, c.error)
        << c.command << " " << c.args.dump() << ": " << error.dump();
  }
}

// The descriptions of every content of a cahier page.
std::vector<std::string> contentTexts(const json& page) {
  std::vector<std::string> texts;
  for (const auto& entry : page.value("entries", json::array()))
    for (const auto& content : entry.value("contents", json::array()))
      texts.push_back(content.value("description", ""));
  return texts;
}

void writeCahierAndReadBack(ServedProgram& p, const Lesson& lesson) {
  const json where = {{"courseId", lesson.entry["id"]}, {"weekNumber", lesson.entry["weekNumber"]}};
  json page = p.call("cahier_load", where);
  const bool fresh = page.value("entries", json::array()).empty();
  const json entryId = fresh ? json(-1) : page["entries"][0]["id"];
  auto save = [&](json content) {
    json request = where;
    request["entries"] = json::array({{{"id", entryId},
                                       {"operation", fresh ? 1 : 2},
                                       {"published", true},
                                       {"contents", json::array({std::move(content)})}}});
    return p.call("cahier_save", {{"request", request}});
  };

  json saved = save({{"id", -1},
                     {"operation", 1},
                     {"category", {{"id", "0"}, {"kind", 0}}},
                     {"description", "<p>Les fractions : premiers exemples</p>"}});
  ASSERT_TRUE(saved.contains("contentId")) << saved.dump();
  page = p.call("cahier_load", where);
  EXPECT_THAT(contentTexts(page), ::testing::Contains("<p>Les fractions : premiers exemples</p>"));

  // A changed content is what the next load shows.
  const json changeEntry = page["entries"][0]["id"];
  json request = where;
  request["entries"] = json::array(
      {{{"id", changeEntry},
        {"operation", 2},
        {"published", true},
        {"contents", json::array({{{"id", saved["contentId"]},
                                   {"operation", 2},
                                   {"category", {{"id", "0"}, {"kind", 0}}},
                                   {"description", "<p>Fractions et nombres décimaux</p>"}}})},
        {"homework", json::array({{{"id", -1},
                                   {"operation", 1},
                                   {"description", "<p>Exercices 4 et 5 page 32</p>"},
                                   {"date", page["defaultHomeworkDate"]}}})}}});
  p.call("cahier_save", {{"request", request}});
  page = p.call("cahier_load", where);
  const auto texts = contentTexts(page);
  EXPECT_THAT(texts, ::testing::Contains("<p>Fractions et nombres décimaux</p>"));
  EXPECT_THAT(texts,
              ::testing::Not(::testing::Contains("<p>Les fractions : premiers exemples</p>")));
  EXPECT_NE(page.dump().find("Exercices 4 et 5 page 32"), std::string::npos) << page.dump();
  // The homework is published with the lesson's resource.
  const json homework =
      p.call("fetch_resource_homework", {{"id", lesson.entry["lessonResourceID"]}});
  EXPECT_TRUE(hasShape(homework, true, {"id", "description", "deadline"}));
  EXPECT_NE(homework.dump().find("Exercices 4 et 5 page 32"), std::string::npos) << homework.dump();
}

void writeRollCallAndReadBack(ServedProgram& p, const Lesson& lesson) {
  const json where = {{"courseId", lesson.entry["id"]}, {"date", lesson.day}};
  json sheet = p.call("fetch_attendance_sheet", where);
  json student;
  for (const auto& s : sheet.value("students", json::array()))
    if (!s["flags"].value("absence", false)) student = s;
  ASSERT_FALSE(student.is_null()) << sheet.dump();
  const json meta = sheet["saveMetadata"];
  const json absence = {{"N", -1},
                        {"G", 13},
                        {"E", 1},
                        {"placeDebut", meta["placeSaisieDebut"]},
                        {"placeFin", meta["placeSaisieFin"]},
                        {"ouverte", false}};
  p.call("save_attendance_sheet",
         {{"request",
           {{"courseId", lesson.entry["id"]},
            {"appelFait", true},
            {"date", lesson.day},
            {"placeSaisieDebut", meta["placeSaisieDebut"]},
            {"placeSaisieFin", meta["placeSaisieFin"]},
            {"students", json::array({{{"N", student["id"]},
                                       {"L", student["name"]},
                                       {"E", 2},
                                       {"listeAbsences", json::array({absence})},
                                       {"listePunitions", json::array()},
                                       {"listeDispenses", json::array()},
                                       {"listeDemandesDispense", json::array()}}})}}}});
  json after = p.call("fetch_attendance_sheet", where);
  EXPECT_EQ(after["presentCount"], sheet["presentCount"].get<int>() - 1);
  bool marked = false;
  for (const auto& s : after["students"])
    if (s["id"] == student["id"]) marked = s["flags"].value("absence", false);
  EXPECT_TRUE(marked) << student["name"];
}

void writeMessagesAndReadBack(ServedProgram& p) {
  const json id = p.call("fetch_discussions")["items"][0]["participantsMessageID"];
  // Typed text reaches the reader as written: markup escaped, line breaks kept.
  p.call("send_discussion_message", {{"id", id}, {"content", "Bien reçu <merci>\nà jeudi"}});
  const json messages = p.call("fetch_discussion_messages", {{"id", id}, {"markAsRead", false}});
  EXPECT_NE(messages.dump().find("Bien reçu &lt;merci&gt;<br/>à jeudi"), std::string::npos)
      << messages.dump();

  const json recipients = p.call("fetch_recipients");
  ASSERT_FALSE(recipients.empty());
  p.call("create_discussion",
         {{"subject", "Sortie au musée"},
          {"content", "Qui peut accompagner la classe jeudi ?"},
          {"recipients",
           json::array({{{"id", recipients[0]["id"]}, {"kind", recipients[0]["kind"]}}})}});
  EXPECT_NE(p.call("fetch_discussions").dump().find("Sortie au musée"), std::string::npos);
}

TEST_F(ServeJourneyTest, DemoTeacherReadsAndWritesEverythingAndIsReconnectedAfterARestart) {
  std::vector<std::string> texts;
  std::vector<std::string> tokens;
  std::string profileId;
  {
    auto program = start();
    ASSERT_TRUE(program);
    json state = program->waitUntilLoaded();
    EXPECT_FALSE(state.value("isAuthenticated", true));
    EXPECT_EQ(program->failure("fetch_classes")["message"], "Pas de session Pronote active");

    state = program->call("signin_demo");
    ASSERT_TRUE(state.value("isAuthenticated", false)) << state.dump();
    profileId = state["activeProfileId"];
    EXPECT_EQ(state["profiles"].size(), 1u);
    EXPECT_EQ(state["profiles"][0]["name"], "Demo Pronote");
    const json announced = program->waitForEvent(
        "auth-changed", [&](const json& s) { return s == state; }, 10s);
    EXPECT_EQ(announced, state) << "no auth-changed event with the signed-in state";

    const Lesson lesson = readEverything(*program);
    ASSERT_FALSE(lesson.entry.is_null());
    expectRefusals(*program, lesson);
    writeCahierAndReadBack(*program, lesson);
    writeRollCallAndReadBack(*program, lesson);
    writeMessagesAndReadBack(*program);

    // Signing out ends the sessions but keeps the stored token for the next start.
    state = program->call("auth_logout");
    EXPECT_FALSE(state.value("isAuthenticated", true));
    EXPECT_EQ(state["profiles"][0]["hasToken"], true);
    tokens = storedTokens();
    EXPECT_EQ(tokens.size(), 1u);
    program->stop();
    texts = program->texts();
  }
  {
    // The stored token signs the profile in again before the interface asks, also after a
    // sign-out.
    auto program = start();
    ASSERT_TRUE(program);
    const json state = program->waitUntilLoaded();
    EXPECT_TRUE(state.value("isAuthenticated", false)) << state.dump();
    EXPECT_EQ(state["activeProfileId"], profileId);
    EXPECT_EQ(state["profileStatuses"][profileId], "connected");
    EXPECT_TRUE(hasShape(program->call("fetch_classes"), true, {"id", "name"}));
    for (const auto& token : storedTokens()) tokens.push_back(token);
    program->stop();
    for (auto& text : program->texts()) texts.push_back(std::move(text));
  }
  expectNoSecretIn(texts, tokens);
}

TEST_F(ServeJourneyTest, DemoSignInSaysWhenAnotherProgramHoldsTheDemoPort) {
  // Another program listening on the demonstration account's port, without port sharing, that
  // never answers.
  auto [fd, port] = brivel::testing::boundLoopbackSocket();
  ASSERT_EQ(::listen(fd, 8), 0);
  std::ofstream(home / "brivel.json")
      << json{{"demo_url", "http://127.0.0.1:" + std::to_string(port) + "/pronote/"}}.dump();

  auto program = start();
  if (program) {
    program->waitUntilLoaded();
    const json error = program->failure("signin_demo");
    EXPECT_THAT(error.value("message", ""),
                ::testing::HasSubstr("déjà occupé par un autre programme"));
    EXPECT_THAT(error.value("message", ""), ::testing::HasSubstr(std::to_string(port)));
  }
  ::close(fd);
  EXPECT_TRUE(program);
}

TEST_F(ServeJourneyTest, PasswordAndPinSignInsGoThroughTheTransport) {
  auto program = start();
  ASSERT_TRUE(program);
  program->waitUntilLoaded();
  // Two establishments of the demo server, so that each account keeps a profile of its own.
  const std::string base = demoUrl.substr(0, demoUrl.size() - std::string("pronote/").size());
  const std::string passwordUrl = base + "clair/pronote/";
  const std::string pinUrl = base + "sans-compression/pronote/";

  // Another loopback address is not the demonstration account's: it is an ordinary instance,
  // which needs the school service's identifiers this test home does not configure, and the
  // demo instance still serves the account's own address afterwards.
  const std::string unserved =
      "http://127.0.0.1:" + std::to_string(brivel::testing::freeLoopbackPort()) + "/pronote/";
  EXPECT_EQ(
      program->failure("signin_credentials",
                       {{"url", unserved}, {"username", "demo"}, {"password", "demo"}})["name"],
      "ConfigurationError");
  EXPECT_EQ(
      program->failure("signin_credentials",
                       {{"url", passwordUrl}, {"username", "demo"}, {"password", "faux"}})["name"],
      "BadCredentialsError");
  json state = program->call("signin_credentials",
                             {{"url", passwordUrl}, {"username", "demo"}, {"password", "demo"}});
  ASSERT_TRUE(state.value("isAuthenticated", false)) << state.dump();
  const json passwordProfile = state["activeProfileId"];

  const json demand = program->failure(
      "signin_credentials", {{"url", pinUrl}, {"username", "demo.pin"}, {"password", "demo"}});
  ASSERT_EQ(demand["name"], "NativeSecurityError") << demand.dump();
  ASSERT_TRUE(demand.contains("pendingId"));
  // Until the PIN is given the first account stays the active one.
  EXPECT_EQ(program->call("auth_state")["activeProfileId"], passwordProfile);
  const json refused = program->failure("signin_complete_security",
                                        {{"pendingId", demand["pendingId"]}, {"pin", "0000"}});
  EXPECT_EQ(refused["message"], "Le code PIN saisi est incorrect.") << refused.dump();
  // A refused PIN leaves the sign-in waiting for another try.
  state = program->call("signin_complete_security",
                        {{"pendingId", demand["pendingId"]}, {"pin", "1234"}});
  ASSERT_TRUE(state.value("isAuthenticated", false)) << state.dump();
  EXPECT_EQ(state["profiles"].size(), 2u);
  const json pinProfile = state["activeProfileId"];
  std::vector<std::string> tokens = storedTokens();  // before one of the profiles goes
  EXPECT_NE(pinProfile, passwordProfile);
  EXPECT_TRUE(hasShape(program->call("fetch_classes"), true, {"id", "name"}));

  // Both accounts keep their sessions: switching needs no sign-in, reconnecting the other one
  // leaves the active one as it was, and removing it keeps the rest.
  state = program->call("auth_switch_profile", {{"id", passwordProfile}});
  EXPECT_EQ(state["activeProfileId"], passwordProfile);
  state = program->call("auth_rename_profile", {{"id", passwordProfile}, {"name", "Collège"}});
  for (const auto& profile : state["profiles"])
    if (profile["id"] == passwordProfile) EXPECT_EQ(profile["name"], "Collège");
  state = program->call("auth_reconnect_profile", {{"id", pinProfile}});
  EXPECT_EQ(state["activeProfileId"], passwordProfile);
  EXPECT_EQ(state["profileStatuses"][pinProfile.get<std::string>()], "connected");
  for (const auto& token : storedTokens()) tokens.push_back(token);  // renewed by the reconnection
  state = program->call("auth_remove_profile", {{"id", pinProfile}});
  EXPECT_EQ(state["profiles"].size(), 1u);
  EXPECT_EQ(state["activeProfileId"], passwordProfile);
  EXPECT_TRUE(hasShape(program->call("fetch_periods"), true, {"name"}));

  program->stop();
  for (const auto& token : storedTokens()) tokens.push_back(token);
  expectNoSecretIn(program->texts(), tokens);
}

}  // namespace
}  // namespace brivel::app
