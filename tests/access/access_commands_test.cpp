// End to end over the command table the bridge transports call: sign-in to the demo instance,
// every kind of teacher data, writes read back, and a restart that reconnects from the stored
// token. Nothing that crosses the bridge may carry a token or an automation record.
#include "access/access_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "demo/accounts.hpp"
#include "demo/instance.hpp"
#include "demo/school.hpp"
#include "demo_access.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

// Thrown by call when a command answers with an error, and holds that answer as it crossed the
// bridge. It does not derive from std::exception, so a test that expects a failure must catch this
// type or go through failureOf.
struct CommandFailure {
  json error;
};

// The demo instance is shared by the whole suite, while the config folder, host and access context
// belong to one test. What a test writes on the instance, such as a roll call or a discussion, is
// therefore still there for the tests that run after it.
class BridgeTest : public ::testing::Test {
 protected:
  // The instance is kept as a raw pointer: release() gives up the smart pointer's ownership and
  // TearDownTestSuite takes over the delete.
  static void SetUpTestSuite() {
    instance = demo::make_demo_instance().release();
    instance->start();
  }
  static void TearDownTestSuite() {
    instance->stop();
    delete instance;
  }

  // Runs even when an ASSERT has left the test early. The event listener writes to eventsMutex and
  // events, which are declared after host and would be destroyed before it, so the core has to be
  // stopped here and not by the member destructors.
  void TearDown() override { shutdown(); }

  // One run of the program: a host, the access layer on it, the start-up reconnection.
  void boot() {
    host = std::make_unique<host::Host>();
    // The folder is the same at each boot of one test, so a second boot finds the credentials the
    // first one stored.
    ctx = testing::demoAccess(*host, *instance, dir.path() / "config");
    register_access_commands(*host, *ctx);
    // Subscribed before the core starts, so that no event of the start-up reconnection is missed.
    // The list is not emptied by a new boot; tests look at its last entry.
    host->events.subscribe([this](const std::string& name, const json& payload) {
      std::lock_guard lock(eventsMutex);
      events.push_back({name, payload});
    });
    host->core.start();
    start_access(*host, *ctx);
  }

  // Can be called twice: a test that restarts calls it itself and TearDown calls it again. The
  // core stops first so that no command is running while the context goes, and the context goes
  // before the host it was built on.
  void shutdown() {
    if (!host) return;
    host->core.stop();
    ctx.reset();
    host.reset();
  }

  // Makes the callback interface synchronous: the callback fulfils the promise and this thread
  // blocks on the future. Capturing the promise by reference works because the function waits for
  // the answer before it returns. There is no time limit, so a command that never answers hangs
  // the test.
  json call(const std::string& command, json args = json::object()) {
    std::promise<std::pair<bool, json>> done;
    host->core.invoke(host->commands, "main", command, std::move(args), [&](bool ok, json value) {
      done.set_value({ok, std::move(value)});
    });
    auto [ok, value] = done.get_future().get();
    // Whatever crosses the bridge never carries a secret.
    const std::string text = value.dump();
    EXPECT_EQ(text.find("pronoteToken"), std::string::npos) << command;
    EXPECT_EQ(text.find("automationBlob"), std::string::npos) << command;
    // The store is read after the answer has come, so a token that this very command has just
    // stored is among those searched for.
    for (const auto& token : storedTokens())
      EXPECT_EQ(text.find(token), std::string::npos) << command;
    // Thrown after the checks, so error answers are searched for secrets just like results.
    if (!ok) throw CommandFailure{value};
    return value;
  }

  // Returns the error of a command that is expected to fail. If it succeeds, the test is marked as
  // failed but goes on with a null value; reading a key such as "message" from it gives null, so
  // the caller's comparison fails too instead of throwing.
  json failureOf(const std::string& command, json args = json::object()) {
    try {
      call(command, std::move(args));
    } catch (const CommandFailure& f) {
      return f.error;
    }
    ADD_FAILURE() << command << " did not fail";
    return {};
  }

  // Polls because the reconnection started by boot runs in the background. 300 rounds with 50 ms
  // pauses give it about 15 seconds, after which the test is marked as failed and gets a null
  // value.
  json waitUntilLoaded() {
    for (int i = 0; i < 300; ++i) {
      json state = call("auth_state");
      if (!state["isLoading"].get<bool>()) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "start-up reconnection never finished";
    return {};
  }

  // Profiles without a token are left out: searching a text for an empty string finds it at
  // position 0, which would make each check in call fail.
  std::vector<std::string> storedTokens() {
    std::vector<std::string> tokens;
    if (!ctx) return tokens;
    // Read on the test thread: the core only touches the store while a command runs.
    for (const auto& p : ctx->storage->loadNativeProfiles())
      if (!p.pronoteToken.empty()) tokens.push_back(p.pronoteToken);
    return tokens;
  }

  // Reads the file as it lies on disk, without going through the storage, to see what someone
  // opening it would see. A file that cannot be opened gives an empty text.
  std::string credentialsFileText() {
    std::ifstream in(dir.path() / "config" / kCredentialsFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static demo::DemoInstance* instance;
  // Declared first so that it is destroyed last, after the objects that keep files in it.
  testing::TempDir dir;
  std::unique_ptr<host::Host> host;
  std::unique_ptr<AccessContext> ctx;
  std::mutex eventsMutex;
  std::vector<std::pair<std::string, json>> events;
};

demo::DemoInstance* BridgeTest::instance = nullptr;

// The steps build on each other: the sign-in provides the token, the class list feeds the reads, a
// timetable lesson feeds the cahier and the roll call, and the stored token feeds the restart.
// ASSERT guards the places where later lines would index an empty list.
TEST_F(BridgeTest, DemoSignInReadsAndWritesEveryKindOfDataAndSurvivesARestart) {
  boot();
  json state = waitUntilLoaded();
  EXPECT_FALSE(state["isAuthenticated"].get<bool>());
  // Before a sign-in, a data command answers with an error and not with an empty list.
  EXPECT_EQ(failureOf("fetch_classes")["message"], "Pas de session Pronote active");

  state = call("signin_demo");
  ASSERT_TRUE(state["isAuthenticated"].get<bool>());
  ASSERT_EQ(state["profiles"].size(), 1u);
  const json profile = state["profiles"][0];
  EXPECT_EQ(profile["name"], "Demo Pronote");
  EXPECT_EQ(profile["hasToken"], true);
  EXPECT_EQ(state["activeProfileId"], profile["id"]);
  EXPECT_EQ(state["profileStatuses"][profile["id"].get<std::string>()], "connected");
  {
    // The listener takes the same mutex, so the lock lives in its own block: still holding it
    // during the next call could leave the core waiting for the test and the test waiting for the
    // core.
    std::lock_guard lock(eventsMutex);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "auth-changed");
    EXPECT_EQ(events.back().second, state);
  }
  const auto tokens = storedTokens();
  ASSERT_EQ(tokens.size(), 1u);
  // storedTokens gets the token back through the storage, yet the same text must not be readable
  // in the file.
  EXPECT_EQ(credentialsFileText().find(tokens[0]), std::string::npos);

  // Reads.
  json classes = call("fetch_classes");
  ASSERT_FALSE(classes.empty());
  const std::string className = classes[0]["name"];
  EXPECT_FALSE(call("fetch_periods").empty());
  // The class is named here and given by id in fetch_students below, so both ways of pointing at a
  // class are exercised.
  json services = call("fetch_services", {{"class", className}});
  ASSERT_FALSE(services.empty());
  json students = call("fetch_students", {{"class", classes[0]["id"]}});
  ASSERT_FALSE(students.empty());
  json grades = call("fetch_grades", {{"class", className}, {"service", services[0]["name"]}});
  EXPECT_TRUE(grades.contains("assignments"));
  // Grades of a class or group with one service need no service name; with several they do.
  bool sawOne = false, sawSeveral = false;
  // Looks for the first class with exactly one service and the first with several, and checks each
  // case once. The expectation after the loop makes sure both were met, since otherwise the loop
  // could pass without checking anything.
  for (const auto& c : classes) {
    const json list = call("fetch_services", {{"class", c["id"]}});
    if (list.size() == 1 && !sawOne) {
      sawOne = true;
      EXPECT_EQ(call("fetch_grades", {{"class", c["id"]}})["service"]["id"], list[0]["id"]);
    } else if (list.size() > 1 && !sawSeveral) {
      sawSeveral = true;
      EXPECT_EQ(failureOf("fetch_grades", {{"class", c["id"]}})["message"],
                "Paramètre service requis (plusieurs services disponibles)");
      // The second service is asked for on purpose: an answer that simply fell back on the first
      // one would not match.
      EXPECT_EQ(
          call("fetch_grades", {{"class", c["id"]}, {"service", list[1]["name"]}})["service"]["id"],
          list[1]["id"]);
    }
  }
  EXPECT_TRUE(sawOne && sawSeveral);
  json bulletin = call("fetch_bulletin", {{"studentId", students[0]["id"]}, {"class", className}});
  EXPECT_TRUE(bulletin.contains("subjects"));

  json timetable = call("fetch_timetable");
  ASSERT_TRUE(timetable.contains("classes"));
  json resources = call("fetch_resources");
  EXPECT_TRUE(resources.is_array());

  // A lesson of this week drives the cahier and the roll call.
  json lesson;
  // Each match overwrites the previous one, so the last lesson that is not cancelled is kept. An
  // entry without a "canceled" key counts as not cancelled.
  for (const auto& entry : timetable["classes"])
    if (entry["is"] == "lesson" && !entry.value("canceled", false)) lesson = entry;
  ASSERT_FALSE(lesson.is_null()) << "the demo timetable has no lesson this week";
  // Screens receive the school wall-clock text: dd/mm/yyyy HH:MM.
  const std::string start = lesson["startDate"];
  ASSERT_EQ(start.size(), 16u);
  // Rebuilds the day as yyyy-mm-dd for the roll call commands. In dd/mm/yyyy HH:MM the year starts
  // at position 6, the month at 3 and the day at 0; the whole text is 10 + 1 + 5 = 16 characters,
  // which the ASSERT above checks before the cuts are made.
  const std::string day = start.substr(6, 4) + "-" + start.substr(3, 2) + "-" + start.substr(0, 2);

  // Pending cahier entries: lessons of this week, each with its start, hours and subject.
  json pending = call("fetch_pending_tasks");
  ASSERT_TRUE(pending["pendingCahier"].is_array());
  // An empty list passes; only the form of the entries that are present is checked.
  for (const auto& item : pending["pendingCahier"]) {
    EXPECT_EQ(item["startDate"].get<std::string>().size(), 16u) << item;
    EXPECT_EQ(item["time"].get<std::string>().size(), 13u) << item;  // "HH:MM - HH:MM"
    EXPECT_TRUE(item.contains("id") && item.contains("subject")) << item;
  }

  json cahier =
      call("cahier_load", {{"courseId", lesson["id"]}, {"weekNumber", lesson["weekNumber"]}});
  EXPECT_TRUE(cahier.is_object());

  // A roll call is unknown until it is saved from here; then the sheet and the day's list know it.
  json sheet = call("fetch_attendance_sheet", {{"courseId", lesson["id"]}, {"date", day}});
  ASSERT_TRUE(sheet.contains("students"));
  EXPECT_EQ(sheet["appelDone"], false);
  EXPECT_EQ(call("saved_roll_calls", {{"date", day}}), json::object());
  // The two place values come from the sheet and go back unchanged in the save request.
  const json meta = sheet["saveMetadata"];
  // No student is listed. The two reads that follow look only for the done mark, once through the
  // sheet and once through the day's list.
  call("save_attendance_sheet", {{"request",
                                  {{"courseId", lesson["id"]},
                                   {"appelFait", true},
                                   {"date", day},
                                   {"placeSaisieDebut", meta["placeSaisieDebut"]},
                                   {"placeSaisieFin", meta["placeSaisieFin"]},
                                   {"students", json::array()}}}});
  EXPECT_EQ(call("fetch_attendance_sheet", {{"courseId", lesson["id"]}, {"date", day}})["appelDone"],
            true);
  // The answer maps lesson ids to true. The extra parentheses keep the macro from splitting the
  // braces at their comma.
  EXPECT_EQ(call("saved_roll_calls", {{"date", day}}), (json{{lesson["id"].get<std::string>(), true}}));

  // Discussions: list, read, answer, read back.
  json discussions = call("fetch_discussions");
  ASSERT_FALSE(discussions["items"].empty());
  const json id = discussions["items"][0]["participantsMessageID"];
  call("fetch_discussion_messages", {{"id", id}});
  call("send_discussion_message", {{"id", id}, {"content", "Bien reçu, merci."}});
  // Read again without marking as read, since this call only verifies the answer that was sent.
  // The JSON dump leaves accented letters as UTF-8 by default, so the French text can be searched
  // for as written.
  json messages = call("fetch_discussion_messages", {{"id", id}, {"markAsRead", false}});
  EXPECT_NE(messages.dump().find("Bien reçu, merci."), std::string::npos);
  json recipients = call("fetch_recipients");
  ASSERT_FALSE(recipients.empty());
  call("create_discussion",
       {{"subject", "Conseil de classe"},
        {"content", "Réunion jeudi."},
        {"recipients",
         json::array({{{"id", recipients[0]["id"]}, {"kind", recipients[0]["kind"]}}})}});
  EXPECT_NE(call("fetch_discussions").dump().find("Conseil de classe"), std::string::npos);

  // A class name that matches nothing is an error that quotes the name, not an empty list of
  // services.
  EXPECT_EQ(failureOf("fetch_services", {{"class", "Classe inconnue"}})["message"],
            "Classe \"Classe inconnue\" introuvable");

  // Restart: the stored token reconnects the profile before the interface asks.
  const json profileId = state["activeProfileId"];
  // Host and context are destroyed here; only the config folder and the demo instance live on. The
  // session found after the next boot can therefore only come from what was stored.
  shutdown();
  boot();
  state = waitUntilLoaded();
  EXPECT_TRUE(state["isAuthenticated"].get<bool>());
  EXPECT_EQ(state["activeProfileId"], profileId);
  EXPECT_FALSE(call("fetch_classes").empty());
}

// The sign-in takes two commands: the first fails with a demand holding a pendingId, the second
// sends that id back with the PIN.
TEST_F(BridgeTest, PinSignInKeepsThePendingSessionUntilThePinIsGiven) {
  boot();
  waitUntilLoaded();
  // The address is given with a trailing slash, as a user may paste it, and the sign-in has to
  // accept it.
  const json args = {
      {"url", instance->url() + "/"}, {"username", "demo.pin"}, {"password", "demo"}};
  json demand = failureOf("signin_credentials", args);
  // ASSERT, because the rest of the test needs the pendingId that comes with this error.
  ASSERT_EQ(demand["name"], "NativeSecurityError");
  EXPECT_EQ(demand["message"], "Pronote demande un PIN de sécurité");
  EXPECT_EQ(demand["shouldEnterPIN"], true);
  EXPECT_FALSE(call("auth_state")["isAuthenticated"].get<bool>());

  // An unknown id is refused without touching the real pending session, which the next call still
  // completes.
  EXPECT_EQ(failureOf("signin_complete_security", {{"pendingId", "unknown"}})["name"], "Error");
  json state = call("signin_complete_security",
                    {{"pendingId", demand["pendingId"]}, {"pin", std::string(demo::kDemoPin)}});
  EXPECT_TRUE(state["isAuthenticated"].get<bool>());
  // One profile only: the demand followed by its completion counts as a single sign-in.
  EXPECT_EQ(state["profiles"].size(), 1u);
  EXPECT_FALSE(call("fetch_classes").empty());
}

TEST_F(BridgeTest, RefusedSignInsKeepTheProtocolErrorName) {
  boot();
  waitUntilLoaded();
  // Each row pairs an account and password with the error name the bridge must pass on. The name
  // is what tells the interface these refusals apart, so a general error in its place would fail
  // here.
  struct Case {
    const char* username;
    const char* password;
    const char* name;
  } cases[] = {{"demo", "wrong", "BadCredentialsError"},
               {"demo.refuse", "demo", "AccessDeniedError"},
               {"demo.desactive", "demo", "AccountDisabledError"}};
  for (const auto& c : cases) {
    json error =
        failureOf("signin_credentials",
                  {{"url", instance->url()}, {"username", c.username}, {"password", c.password}});
    EXPECT_EQ(error["name"], c.name) << c.username;
  }
  EXPECT_FALSE(call("auth_state")["isAuthenticated"].get<bool>());
}

TEST_F(BridgeTest, AnExpiredSessionIsRenewedWithTheStoredTokenElseTheProfileIsDisconnected) {
  boot();
  waitUntilLoaded();
  json state = call("signin_credentials",
                    {{"url", instance->url()}, {"username", "demo.expire"}, {"password", "demo"}});
  const std::string id = state["activeProfileId"].get<std::string>();
  // The session expires after a few requests; every call still answers.
  for (int i = 0; i < 3 * demo::kExpiringSessionRequests; ++i) {
    try {
      call("fetch_timetable");
    } catch (const CommandFailure& f) {
      FAIL() << "call " << i << ": " << f.error.dump();
    }
  }
  EXPECT_EQ(call("auth_state")["profileStatuses"][id], "connected");

  // A stored token the server no longer takes: the command fails with the session error and the
  // profile shows as disconnected, announced to the interface.
  ASSERT_TRUE(ctx->storage->updateNativeProfile(id, json{{"pronoteToken", "withdrawn"}}));
  call("auth_refresh_profiles");
  json error;
  // The current session may still have its full allowance, so the loop makes one call more than
  // that: with an allowance of 5, i runs from 0 to 5, which is six calls. It ends at the first
  // error.
  for (int i = 0; i <= demo::kExpiringSessionRequests && error.is_null(); ++i) {
    try {
      call("fetch_timetable");
    } catch (const CommandFailure& f) {
      error = f.error;
    }
  }
  EXPECT_EQ(error["name"], "SessionExpiredError") << error.dump();
  EXPECT_EQ(call("auth_state")["profileStatuses"][id], "disconnected");
  // Taken after the last command, since the listener needs this mutex. It is released when the
  // test body ends, before TearDown stops the core.
  std::lock_guard lock(eventsMutex);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "auth-changed");
  EXPECT_EQ(events.back().second["profileStatuses"][id], "disconnected");
}

TEST_F(BridgeTest, ProfileCommandsRenameSwitchAndLogOut) {
  boot();
  waitUntilLoaded();
  json state = call("signin_demo");
  const std::string id = state["activeProfileId"];
  state = call("auth_rename_profile", {{"id", id}, {"name", "Mon collège"}});
  EXPECT_EQ(state["profiles"][0]["name"], "Mon collège");
  // Logging out ends the session but keeps the profile and its token, which is what lets the
  // switch below reconnect without a password.
  state = call("auth_logout");
  EXPECT_FALSE(state["isAuthenticated"].get<bool>());
  EXPECT_EQ(state["profileStatuses"][id], "disconnected");
  EXPECT_EQ(state["profiles"].size(), 1u);
  state = call("auth_switch_profile", {{"id", id}});  // reconnects from the stored token
  EXPECT_TRUE(state["isAuthenticated"].get<bool>());
  EXPECT_EQ(state["activeProfileId"], id);
  // Unlike the logout, this drops the profile with its token, so the reconnection tried afterwards
  // has nothing to work with and answers NO_TOKEN.
  state = call("auth_remove_profile", {{"id", id}});
  EXPECT_FALSE(state["isAuthenticated"].get<bool>());
  EXPECT_TRUE(state["profiles"].empty());
  EXPECT_EQ(failureOf("auth_reconnect_profile", {{"id", id}})["message"], "NO_TOKEN");
}

TEST_F(BridgeTest, DownloadFileSavesASessionFileUnderACleanNameAndOpensWhatItWrote) {
  boot();
  waitUntilLoaded();
  ctx->downloadFolder = dir.path() / "Téléchargements";
  std::vector<std::filesystem::path> opened;
  bool noViewer = false;
  // Replaces the real viewer with one that records paths, or throws when noViewer is set. The test
  // thread is blocked in call while a download runs, so the two captured locals need no lock.
  ctx->openFile = [&](const std::filesystem::path& p) {
    if (noViewer) throw std::runtime_error("Impossible d'ouvrir le fichier: aucune application");
    opened.push_back(p);
  };
  call("signin_demo");

  // The first file attached to a cahier content of the last weeks.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // Formats a day as yyyy-mm-dd: 4 + 1 + 2 + 1 + 2 = 10 characters, plus the terminating zero,
  // fills the 11 bytes.
  auto dayText = [](std::chrono::sys_days d) {
    const std::chrono::year_month_day ymd{d};
    char out[11];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return std::string(out);
  };
  json file;
  for (const auto& item : call("fetch_resources", {{"from", dayText(today - std::chrono::days(28))},
                                                   {"to", dayText(today)}})) {
    // Only items that say they have no resource are skipped; one without the key is still looked
    // into.
    if (!item.value("hasResource", true)) continue;
    const json resource = call("fetch_resource_content", {{"id", item["id"]}});
    // Takes the first file whose kind is 1; an entry without a kind counts as 0 and is passed
    // over. The loops run on after a find, but the null test keeps the first one.
    for (const auto& content : resource["contents"])
      for (const auto& f : content["files"])
        if (file.is_null() && f.value("kind", 0) == 1) file = f;
    if (!file.is_null()) break;
  }
  ASSERT_FALSE(file.is_null()) << "no attachment in the demo's last weeks";
  const std::string url = file["url"];
  const std::string name = file["name"];

  json first = call("download_file", {{"url", url}, {"fileName", name}});
  json second = call("download_file", {{"url", url}, {"fileName", "../" + name}});
  const std::filesystem::path folder = ctx->downloadFolder;
  EXPECT_EQ(first["path"], (folder / name).string());
  // "../x" stays in the folder; the same name twice gets a number.
  const std::string expectedSecond = "_" + name;
  // For a file called a.pdf the request "../a.pdf" must end up as "_a.pdf" in the folder. That
  // name is still free, so it gets no number.
  EXPECT_EQ(second["path"], (folder / expectedSecond).string());
  // The third request repeats the first name, so a.pdf becomes "a (2).pdf": the number goes
  // between stem and extension and the first file is not overwritten.
  EXPECT_EQ(call("download_file", {{"url", url}, {"fileName", name}})["path"],
            (folder / std::filesystem::path(name).stem()).string() + " (2)" +
                std::filesystem::path(name).extension().string());
  std::ifstream in(first["path"].get<std::string>(), std::ios::binary);
  // Filled with zero bytes beforehand, so a file shorter than four bytes fails the comparison.
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  // One opening for each of the three downloads so far.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0].string(), first["path"]);
  EXPECT_EQ(first["opened"], true);

  // Without an application to open it, the file is still saved, and the answer says where.
  noViewer = true;
  // The exception thrown by openFile must not turn into a command error: the answer is still a
  // success, with opened set to false.
  const json unopened = call("download_file", {{"url", url}, {"fileName", "copie.pdf"}});
  EXPECT_EQ(unopened["opened"], false);
  EXPECT_EQ(unopened["folder"], "Téléchargements");
  EXPECT_EQ(unopened["fileName"], "copie.pdf");
  EXPECT_TRUE(std::filesystem::exists(folder / "copie.pdf"));
  noViewer = false;

  // Only the instance's own file links are fetched; a refused link writes nothing.
  EXPECT_EQ(failureOf("download_file", {{"url", "https://example.org/FichiersExternes/a/b.pdf"},
                                        {"fileName", "b.pdf"}})["message"],
            "Ce lien ne désigne pas un fichier de Pronote");
  // Keeps the instance's own prefix of a real link and points it at a file that does not exist.
  // Such a link passes the check on its form and fails only at the download, hence the different
  // message.
  const std::string unknown = url.substr(0, url.find("/FichiersExternes/")) +
                              "/FichiersExternes/00/inconnu.pdf";
  EXPECT_NE(failureOf("download_file", {{"url", unknown}, {"fileName", "inconnu.pdf"}})["message"]
                .get<std::string>()
                .find("Téléchargement refusé"),
            std::string::npos);
  // Still three: the viewer that threw recorded nothing, and the refused links never reached it.
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(folder / "inconnu.pdf"));
}


// The link of a report card opens that pupil's own PDF, fetched into the download folder.
TEST_F(BridgeTest, AReportCardLinkDownloadsThatPupilsPdf) {
  boot();
  waitUntilLoaded();
  ctx->downloadFolder = dir.path() / "Téléchargements";
  // Does nothing, so the test does not start a PDF viewer.
  ctx->openFile = [](const std::filesystem::path&) {};
  call("signin_demo");
  const json classes = call("fetch_classes");
  ASSERT_FALSE(classes.empty());
  const json students = call("fetch_students", {{"class", classes[0]["id"]}});
  // Two pupils, so a PDF naming the wrong one shows; names in plain ASCII read as-is in the file.
  std::vector<json> pupils;
  for (const auto& s : students) {
    const std::string name = s["name"];
    // The byte is taken as unsigned char: as a signed char, the bytes of an accented letter would
    // be negative and pass for ASCII.
    if (pupils.size() < 2 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
          return c < 0x80;
        }))
      pupils.push_back(s);
  }
  ASSERT_EQ(pupils.size(), 2u);
  for (std::size_t i = 0; i < pupils.size(); ++i) {
    const std::string name = pupils[i]["name"];
    // 1 - i picks the other of the two pupils: 0 gives 1 and 1 gives 0.
    const std::string other = pupils[1 - i]["name"];
    SCOPED_TRACE(name);
    const json card =
        call("fetch_bulletin", {{"studentId", pupils[i]["id"]}, {"class", classes[0]["id"]}});
    const std::string url = card["url"];
    // Both rounds ask for the same file name and the second must not overwrite the first, so the
    // file is read from the path in the answer and not from a path built here.
    const json saved = call("download_file", {{"url", url}, {"fileName", "Bulletin.pdf"}});
    std::ifstream in(saved["path"].get<std::string>(), std::ios::binary);
    std::stringstream pdf;
    pdf << in.rdbuf();
    EXPECT_EQ(pdf.str().rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.str().find(name), std::string::npos);
    EXPECT_EQ(pdf.str().find(other), std::string::npos);
  }
}

// A discussion is open when another one arrives and the list is read again, which moves every
// discussion down one place: the reply still goes to the discussion it was written in.
TEST_F(BridgeTest, AReplyReachesItsDiscussionWhenAnotherArrivesWhileItIsOpen) {
  boot();
  waitUntilLoaded();
  call("signin_demo");
  // Returns a copy of the entry, so it outlives the list it came from. A missing subject marks the
  // test as failed and returns null.
  auto bySubject = [](const json& list, const std::string& subject) {
    for (const auto& item : list["items"])
      if (item["subject"] == subject) return item;
    ADD_FAILURE() << "no discussion " << subject;
    return json();
  };
  const std::string question = "Question sur le devoir maison";
  // Taken from the first list and used unchanged after the second one, as an open screen would do.
  const std::string id = bySubject(call("fetch_discussions"), question)["participantsMessageID"];
  call("fetch_discussion_messages", {{"id", id}});

  const std::string arrivedSubject = "Sortie de jeudi annulée";
  demo::School& school = *instance->school();
  {
    // The discussion is put straight into the server's data. The block gives the mutex back before
    // the next command, whose request may need it to be answered.
    std::lock_guard lock(school.mutex);
    demo::Message message;
    message.id = school.new_id("MSG");
    message.author_id = "PERS-2";
    message.content = "<p>La sortie de jeudi est annulée.</p>";
    message.html = true;
    message.created = school.now;
    message.unread = true;
    demo::Thread arrived;
    arrived.id = school.new_id("DSC");
    arrived.subject = arrivedSubject;
    arrived.creator_id = "PERS-2";
    arrived.participant_ids = {"PERS-2"};
    arrived.messages = {message};
    // Inserted at the front, so a discussion at place 0 moves to place 1. The ASSERT after the new
    // listing confirms the shift, without which the reply would prove nothing.
    school.threads.insert(school.threads.begin(), std::move(arrived));
  }
  const json list = call("fetch_discussions");
  ASSERT_EQ(list["items"][0]["subject"], arrivedSubject);

  const std::string reply = "Oui, chaque étape doit être justifiée.";
  call("send_discussion_message", {{"id", id}, {"content", reply}});

  // The reply is looked for in three ways: present in its own discussion, absent from the new one,
  // and then checked against the server's own data.
  const std::string arrivedId = bySubject(list, arrivedSubject)["participantsMessageID"];
  EXPECT_NE(call("fetch_discussion_messages", {{"id", id}, {"markAsRead", false}})
                .dump()
                .find(reply),
            std::string::npos);
  EXPECT_EQ(call("fetch_discussion_messages", {{"id", arrivedId}, {"markAsRead", false}})
                .dump()
                .find(reply),
            std::string::npos);
  // On the server, the last message of each thread holds the reply exactly when the thread is the
  // one it was written in. back() needs every thread to have at least one message, which is why
  // the one added above carries its own.
  std::lock_guard lock(school.mutex);
  for (const auto& thread : school.threads) {
    const bool holdsReply = thread.messages.back().content.find(reply) != std::string::npos;
    EXPECT_EQ(holdsReply, thread.subject == question) << thread.subject;
  }
}

}  // namespace
}  // namespace brivel::access
