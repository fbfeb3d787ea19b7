// ENT sign-ins over the command table against the demo instance, with a stand-in for the sign-in
// window: the test plays the browser (the login-page script's calls, the pages it loads) and the
// demo portal hands out real tickets, so sessions are opened by the real client.
#include "signin/ent_signin.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <asio/post.hpp>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "access/demo_access.hpp"
#include "host/log.hpp"
#include "demo/instance.hpp"
#include "signin/automation_record.hpp"
#include "access/temp_dir.hpp"

namespace brivel::signin {
namespace {

// Records what the sign-in asks of its window. The mutex is needed because the test thread reads
// while the core may be calling, and waitOpened lets a test block until a window has been
// requested.
class FakeWindow : public host::SignInWindow {
 public:
  void open(host::SignInWindowSpec spec) override {
    std::lock_guard lock(mutex);
    opened.push_back(std::move(spec));
    cv.notify_all();
  }
  void show(std::uint64_t attempt) override {
    std::lock_guard lock(mutex);
    shown.push_back(attempt);
  }
  void close(std::uint64_t attempt) override {
    std::lock_guard lock(mutex);
    closed.push_back(attempt);
  }
  void clear_site_data() override {
    std::lock_guard lock(mutex);
    ++cleared;
  }
  // n is a count starting at 1, and windows opened before the call are included, so an early open
  // is not missed. After 20 seconds without enough windows the test is marked failed and a blank
  // spec is returned, which avoids reading past the vector.
  host::SignInWindowSpec waitOpened(std::size_t n) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return opened.size() >= n; }));
    return opened.size() >= n ? opened[n - 1] : host::SignInWindowSpec{};
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<host::SignInWindowSpec> opened;
  std::vector<std::uint64_t> shown;
  std::vector<std::uint64_t> closed;
  int cleared = 0;
};

// When ok is false, value holds the error as JSON, with fields such as name and message.
struct Result {
  bool ok;
  json value;
};

// Builds a full host for each test and talks to it through commands, as the user interface would.
// The temporary directory belongs to the fixture and not to boot, so shutdown followed by boot
// acts as a program restart over the same stored files.
class EntSignInTest : public ::testing::Test {
 protected:
  void SetUp() override { boot(); }
  void TearDown() override { shutdown(); }

  void boot() {
    host = std::make_unique<host::Host>();
    access = access::testing::demoAccess(*host, *instance, dir.path() / "config");
    access::register_access_commands(*host, *access);
    lockout = std::make_unique<CodeLockout>(host->config.config_dir);
    signin = std::make_unique<EntSignIn>(*host, *access, *lockout);
    register_signin_commands(*host, *signin);
    // Each boot makes a new window, so waitOpened counts from 1 again after a restart.
    window = std::make_shared<FakeWindow>();
    // The window is in place before the core starts, so a sign-in command finds it.
    signin->setWindow(window);
    host->core.start();
    access::start_access(*host, *access);
  }

  void shutdown() {
    // Tests call this themselves and TearDown calls it again, so a second call must do nothing.
    if (!host) return;
    // The core stops first so that no handler runs on objects being destroyed. The rest goes in
    // reverse order of building, because signin was built from access and access from host.
    host->core.stop();
    signin.reset();
    access.reset();
    host.reset();
  }

  std::future<Result> start(const std::string& command, json args, const std::string& from = "main",
                            std::uint64_t attempt = 0) {
    // The callback shares ownership of the promise, since the reply may arrive after this function
    // has returned.
    auto done = std::make_shared<std::promise<Result>>();
    // Calls made as the sign-in window carry their attempt number, which is how a late call from
    // an older window can be told apart.
    if (from == "cas-login") args["attempt"] = attempt;
    host->core.invoke(host->commands, from, command, std::move(args), [done](bool ok, json value) {
      done->set_value({ok, std::move(value)});
    });
    return done->get_future();
  }

  Result call(const std::string& command, json args = json::object(),
              const std::string& from = "main", std::uint64_t attempt = 0) {
    auto f = start(command, std::move(args), from, attempt);
    EXPECT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << command;
    return f.get();
  }

  json fromWindow(std::uint64_t attempt, const std::string& command, json args = json::object()) {
    auto r = call(command, std::move(args), "cas-login", attempt);
    EXPECT_TRUE(r.ok) << command << ": " << r.value.dump();
    return r.value;
  }

  // Runs the given function on the core's context and blocks until it is done. The blocking is
  // what makes capturing locals by reference valid.
  void onCore(std::function<void()> what) {
    std::promise<void> done;
    asio::post(host->core.context(), [&] {
      what();
      done.set_value();
    });
    done.get_future().wait();
  }

  std::string entUrl() const { return instance->url_of("/ent/pronote") + "/"; }
  std::string portal() const { return instance->url_of("/ent/cas/login"); }

  // What the browser goes through once the teacher submits the portal's form: the portal's
  // redirect to the teacher page with a ticket, and that page.
  host::LoadedPage signInAtPortal(const std::string& user = "demo") {
    httplib::Client client("127.0.0.1", instance->port());
    const std::string service = entUrl() + "professeur.html";
    auto posted = client.Post(
        "/ent/cas/login",
        "service=" + httplib::detail::encode_query_param(service) + "&username=" + user + "&password=demo",
        "application/x-www-form-urlencoded");
    // The client does not follow redirects by default, so the 302 and its Location header can be
    // read here.
    EXPECT_TRUE(posted && posted->status == 302);
    const std::string location = posted->get_header_value("Location");
    // Location is a full address but Get takes a path, so the scheme, host and port are cut off.
    // The ticket stays in the query.
    auto page = client.Get(location.substr(location.find("/ent/pronote")));
    EXPECT_TRUE(page && page->status == 200);
    return host::LoadedPage{location, page->status, page->body};
  }

  // The login-page script's part of a sign-in the teacher completes in the window.
  void completeInWindow(std::uint64_t attempt, const std::string& password,
                        const std::string& user = "demo") {
    fromWindow(attempt, "cas_webview_log", {{"message", "Page loaded: " + portal()}});
    // The captured password is the caller's, while signInAtPortal posts the one the demo portal
    // accepts. Tests can therefore use a distinctive password and search for it in files, logs and
    // replies. The user argument changes only the portal account, not the captured field.
    fromWindow(attempt, "cas_form_captured",
               {{"step",
                 {{"type", "form"},
                  {"url", portal() + "?service=x"},
                  {"formAction", "/ent/cas/login"},
                  {"signature", "password|username"},
                  {"fields", json::array({{{"name", "username"}, {"value", "demo"}},
                                          {{"name", "password"}, {"value", password}}})}}}});
    host::LoadedPage page = signInAtPortal(user);
    fromWindow(attempt, "cas_session_captured");
    // The page goes in after the script's calls, and on the core's context rather than the test
    // thread.
    onCore([&] { signin->page_loaded(attempt, page); });
  }

  // Joins the raw bytes of each regular file under the temporary directory, so one search shows
  // whether a text was stored in the clear anywhere in it.
  std::string allStoredFiles() {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  demo::DemoInstance* instance = &access::testing::sharedDemoInstance();
  access::testing::TempDir dir;
  // Members are destroyed in reverse order of declaration, so each one goes before the objects it
  // was built from.
  std::unique_ptr<host::Host> host;
  std::unique_ptr<access::AccessContext> access;
  std::unique_ptr<CodeLockout> lockout;
  std::unique_ptr<EntSignIn> signin;
  std::shared_ptr<FakeWindow> window;
};

TEST_F(EntSignInTest, RecordsUnderACodeThenReplaysEachStepOnceAndKeepsAFreshPassword) {
  std::mutex logMutex;
  std::string logged;
  host::set_log_level(host::LogLevel::Info);
  // The sink may be called from another thread than the test's, hence the lock. It holds
  // references to these locals, so it has to be removed before they go out of scope.
  host::set_log_sink([&](host::LogLevel, std::string_view line) {
    std::lock_guard lock(logMutex);
    logged += std::string(line) + "\n";
  });
  auto first = start("signin_ent", {{"url", entUrl()}, {"automation", true}});
  auto spec = window->waitOpened(1);
  // entUrl ends with a slash, and the start address must still have just one before the page name.
  EXPECT_EQ(spec.start_url, instance->url_of("/ent/pronote") + "/professeur.html");
  EXPECT_NE(spec.script.find("\"replay\":false"), std::string::npos);
  completeInWindow(spec.attempt, "Old-Pass-41");
  Result signed_in = first.get();
  ASSERT_TRUE(signed_in.ok) << signed_in.value.dump();
  // The steps were captured but no code is known yet, so the reply asks for one. Nothing is sealed
  // until signin_automation_save supplies it.
  EXPECT_TRUE(signed_in.value["needsCode"]);
  EXPECT_EQ(signed_in.value["stepsCaptured"], 1);
  EXPECT_EQ(signed_in.value["attempt"], spec.attempt);
  EXPECT_TRUE(signed_in.value["state"]["isAuthenticated"]);
  EXPECT_EQ(signed_in.value.dump().find("Old-Pass-41"), std::string::npos);

  ASSERT_TRUE(call("signin_automation_save", {{"code", "2580"}}).ok);
  ASSERT_EQ(access->auth->profiles().size(), 1u);
  const access::Profile profile = access->auth->profiles()[0];
  ASSERT_TRUE(profile.automationBlob);
  EXPECT_TRUE(profile.autoFillENT);
  // The sealed record is on disk by now, so this search covers it as well as the other stored
  // files.
  EXPECT_EQ(allStoredFiles().find("Old-Pass-41"), std::string::npos);

  // Next run: the record is opened with the code and its steps handed out one at a time.
  shutdown();
  boot();
  auto replayed =
      start("signin_ent", {{"url", entUrl()}, {"profileId", profile.id}, {"code", "2580"}});
  spec = window->waitOpened(1);
  EXPECT_NE(spec.script.find("\"replay\":true"), std::string::npos);
  // The script is told that a replay is on but not given the password; it must ask for each step
  // with cas_replay_step.
  EXPECT_EQ(spec.script.find("Old-Pass-41"), std::string::npos);
  // The signature is right but the origin is not, so no step is given. The refusal does not use
  // the step up either: the next call, from the portal, still gets it.
  const json elsewhere =
      fromWindow(spec.attempt, "cas_replay_step",
                 {{"url", "https://evil.example/cas/login"}, {"signature", "password|username"}});
  EXPECT_TRUE(elsewhere.is_null());
  const json step = fromWindow(spec.attempt, "cas_replay_step",
                               {{"url", portal()}, {"signature", "password|username"}});
  EXPECT_EQ(step["step"]["fields"][1]["value"], "Old-Pass-41");
  // The portal showed the form again: no second replay, the teacher types the new password.
  const json again = fromWindow(spec.attempt, "cas_replay_step",
                                {{"url", portal()}, {"signature", "password|username"}});
  // The step was already taken, so the answer says so without sending the password a second time.
  EXPECT_EQ(again, json({{"repeated", true}}));
  completeInWindow(spec.attempt, "New-Pass-42");
  Result second = replayed.get();
  ASSERT_TRUE(second.ok) << second.value.dump();
  // The code given at the start is reused to seal the new password, so the teacher is not asked
  // for it again.
  EXPECT_FALSE(second.value["needsCode"]);

  const access::Profile updated = access->auth->profiles()[0];
  // Opening with 2580 shows that the new record was sealed under the same code.
  const json record = decryptAutomationBlob(*updated.automationBlob, "2580");
  // The new capture has the origin and signature of the recorded step, so it replaces that step
  // instead of adding a second one.
  ASSERT_EQ(record["entFormSteps"].size(), 1u);
  EXPECT_EQ(record["entFormSteps"][0]["fields"][1]["value"], "New-Pass-42");

  host::set_log_sink(nullptr);
  host::set_log_level(std::nullopt);
  // The log told the sign-in's story without its secrets: no password, no ticket.
  EXPECT_NE(logged.find("[CAS] Form step captured: password|username"), std::string::npos);
  // "ST-" is the usual start of a CAS service ticket.
  for (const char* secret : {"Old-Pass-41", "New-Pass-42", "ST-"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in\n" << logged;
  }
}

// Pronote asks for the security PIN after the ENT: the demand names the attempt, completing it
// answers the same attempt, and the PIN typed then goes into the automation record.
TEST_F(EntSignInTest, TheSecurityStepCarriesTheAttemptAndItsPinIntoTheRecord) {
  auto running = start("signin_ent", {{"url", entUrl()}, {"automation", true}});
  const auto attempt = window->waitOpened(1).attempt;
  completeInWindow(attempt, "Pass-With-Pin", "demo.pin");
  Result demand = running.get();
  // The demand for a PIN arrives as a failed reply. Its pendingId is the handle for completing the
  // sign-in.
  ASSERT_FALSE(demand.ok);
  EXPECT_EQ(demand.value["name"], "NativeSecurityError");
  EXPECT_EQ(demand.value["attempt"], attempt);

  // A wrong PIN fails but leaves the pending sign-in open: the next call uses the same pendingId
  // and succeeds.
  Result wrong = call("signin_complete_security",
                      {{"pendingId", demand.value["pendingId"]}, {"pin", "0000"}});
  EXPECT_FALSE(wrong.ok);
  Result done = call("signin_complete_security",
                     {{"pendingId", demand.value["pendingId"]}, {"pin", "1234"}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(done.value["attempt"], attempt);
  EXPECT_TRUE(done.value["isAuthenticated"]);

  ASSERT_TRUE(call("signin_automation_save", {{"code", "2580"}}).ok);
  const json record = decryptAutomationBlob(*access->auth->profiles()[0].automationBlob, "2580");
  // Only the PIN that worked is recorded, not the 0000 tried before it.
  EXPECT_EQ(record["pronotePin"], "1234");
  EXPECT_EQ(record["entFormSteps"].size(), 1u);
}

TEST_F(EntSignInTest, WrongCodesLockTheProfileAcrossARestart) {
  access::Profile p;
  p.id = "p1";
  p.pronoteUrl = entUrl();
  p.autoFillENT = true;
  // The record has no steps and an empty PIN, because this test only needs a blob that opens with
  // 1111.
  p.automationBlob = encryptAutomationRecord(automationRecord(json::array(), ""), "1111");
  access->storage->addNativeProfile(p);
  // The profile was written straight to storage, so auth has to read its list again before
  // commands can find it.
  onCore([&] { access->auth->refreshProfiles(); });

  // The lock comes with the fourth failure, so three wrong codes leave 3, 2 and then 1 attempts.
  for (int left : {3, 2, 1}) {
    Result r = call("signin_check_code", {{"profileId", "p1"}, {"code", "9999"}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value["message"], "Code incorrect");
    EXPECT_EQ(r.value["attemptsLeft"], left);
    EXPECT_FALSE(r.value["locked"]);
  }
  shutdown();
  boot();
  // This is the fourth failure only because the three before the restart were read back from disk.
  Result fourth = call("signin_check_code", {{"profileId", "p1"}, {"code", "9999"}});
  EXPECT_TRUE(fourth.value["locked"]);
  EXPECT_EQ(fourth.value["remainingMs"], kCodeLockMs);
  // During the lock the right code is refused as well.
  Result right = call("signin_check_code", {{"profileId", "p1"}, {"code", "1111"}});
  EXPECT_EQ(right.value["name"], "CodeLockedError");
  EXPECT_TRUE(call("signin_code_lock", {{"profileId", "p1"}}).value["locked"]);

  // The profile goes, and its lock count with it.
  ASSERT_TRUE(call("auth_remove_profile", {{"id", "p1"}}).ok);
  EXPECT_FALSE(call("signin_code_lock", {{"profileId", "p1"}}).value["locked"]);
  // The window dates from the second boot, so this counts only what was cleared since the restart.
  // More than one clearing is accepted.
  EXPECT_GE(window->cleared, 1);
}

TEST_F(EntSignInTest, ResultsOfAnEarlierWindowNeverEndANewerAttempt) {
  auto first = start("signin_ent", {{"url", entUrl()}});
  const auto a = window->waitOpened(1).attempt;
  // Starting a second sign-in ends the first, whose caller gets the cancellation message instead
  // of waiting forever.
  auto second = start("signin_ent", {{"url", entUrl()}});
  const auto b = window->waitOpened(2).attempt;
  EXPECT_NE(a, b);
  Result superseded = first.get();
  EXPECT_FALSE(superseded.ok);
  EXPECT_EQ(superseded.value["message"], "Authentification annulée");

  // The old window closing late, or its script still calling, changes nothing.
  onCore([&] { signin->window_closed(a); });
  // fromWindow expects success, so a late call from the old window is answered normally but has no
  // effect.
  fromWindow(a, "cas_session_captured");
  // A timeout is the wanted result here: the second sign-in must still be running.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  onCore([&] {
    signin->window_closed(b);
    // Closing twice must produce one reply. A second one would set the promise again, which
    // throws.
    signin->window_closed(b);
  });
  Result closed = second.get();
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.value["message"], "Authentification annulée");
  EXPECT_TRUE(access->auth->profiles().empty());
}

TEST_F(EntSignInTest, PagesThatCannotGoOnEndTheAttemptWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(EntSignIn&, std::uint64_t)> event;
    std::string message;
  } cases[] = {
      {"main page fails to load",
       [](EntSignIn& s, std::uint64_t id) {
         // The expected message stops before the query and the fragment, so the ticket in the
         // address is not shown to the user.
         s.page_failed(id, "https://ent.example.fr/cas/login?ticket=ST-1#x", "TLS error");
       },
       "Impossible d'ouvrir la page de l'ENT (https://ent.example.fr/cas/login)"},
      {"HTTP error page without a form",
       [](EntSignIn& s, std::uint64_t id) {
         // The message is the text of the page's paragraph with its markup removed; the title is
         // not used.
         s.page_loaded(id, {"https://ent.example.fr/x", 503,
                            "<html><title>Erreur</title><p>Service <b>en maintenance</b></p>"});
       },
       "Service en maintenance"},
      {"Pronote page that opens no session",
       [this](EntSignIn& s, std::uint64_t id) {
         // The status is 200 and the address is the expected teacher page, so only its content
         // shows that no session was opened. The message comes from the paragraph, not the
         // heading.
         s.page_loaded(id, {entUrl() + "professeur.html", 200,
                            "<html><h1>Site fermé</h1><p>Le site n'est pas disponible.</p>"});
       },
       "Le site n'est pas disponible."},
  };
  // The cases share one window object, which keeps its list, so the nth case waits for the nth
  // opening.
  std::size_t opened = 0;
  for (const auto& c : cases) {
    auto running = start("signin_ent", {{"url", entUrl()}});
    const auto id = window->waitOpened(++opened).attempt;
    onCore([&] { c.event(*signin, id); });
    Result r = running.get();
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.value["message"], c.message) << c.what;
  }
}

TEST_F(EntSignInTest, WindowCommandsComeFromTheSignInWindowOnly) {
  // The check works both ways: the main window may not ask for recorded steps, and below, the
  // sign-in window may not try profile codes.
  Result fromMain = call("cas_replay_step", {{"url", portal()}, {"signature", "a"}});
  EXPECT_FALSE(fromMain.ok);
  Result fromWindowToMain =
      call("signin_check_code", {{"profileId", "p"}, {"code", "1234"}}, "cas-login", 1);
  EXPECT_FALSE(fromWindowToMain.ok);

  signin->setWindow(nullptr);
  // Without a window the command has to answer with an error rather than wait for a page that
  // cannot load.
  Result noWindow = call("signin_ent", {{"url", entUrl()}});
  EXPECT_FALSE(noWindow.ok);
  EXPECT_EQ(noWindow.value["message"], kNoWindow);
}

}  // namespace
}  // namespace brivel::signin
