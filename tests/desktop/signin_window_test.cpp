// The real ENT sign-in window on a virtual display against the demo ENT: the teacher types into
// the window (keys sent by xdotool), the steps are sealed under a code, and the next run signs in
// by replay without showing the window. Xvfb and xdotool are required: without them the test
// fails.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <mutex>
#include <regex>
#include <thread>

#include "access/demo_access.hpp"
#include "access/key_store.hpp"
#include "access/profile_storage.hpp"
#include "access/temp_dir.hpp"
#include "app/child_process.hpp"
#include "app/signin_wiring.hpp"
#include "app/test_home.hpp"
#include "app/window_probe.hpp"
#include "demo/accounts.hpp"
#include "demo/instance.hpp"
#include "desktop/close_request.hpp"
#include "host/log.hpp"
#include "platform/platform.hpp"
#include "signin/automation_record.hpp"

namespace brivel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A private X server; DISPLAY names it from now on.
class VirtualDisplay {
 public:
  VirtualDisplay()
      : server_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"},
                {}) {
    const std::string number = server_.read_line(20s);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~VirtualDisplay() { server_.terminate(5s); }

 private:
  testing::ChildProcess server_;
};

// One X server for the whole test program: GTK keeps its first display connection to the end.
void useVirtualDisplay() {
  static VirtualDisplay display;
}

// Every call is bounded: a window that never shows fails the test instead of hanging it.
int xdotool(const std::string& args) {
  return std::system(("timeout 120 xdotool " + args + " >/dev/null 2>&1").c_str());
}

// Gives the keyboard to the shown sign-in window. No window manager runs on this display: the
// focus is given directly.
void focusSignInWindow() {
  ASSERT_EQ(
      xdotool("search --sync --onlyvisible --name 'Connexion Pronote' windowfocus --sync"), 0);
  std::this_thread::sleep_for(500ms);
}

// The teacher types a user name and password into the login form of the shown sign-in window.
void typeSignIn(const std::string& username = "demo", const std::string& password = "demo") {
  focusSignInWindow();
  xdotool("key --delay 50 Tab");
  xdotool("type --delay 50 '" + username + "'");
  xdotool("key --delay 50 Tab");
  xdotool("type --delay 50 '" + password + "'");
  xdotool("key Return");
}

struct Result {
  bool ok;
  json value;
};

// One run of the program's core with the desktop backend.
class Program {
 public:
  Program(const std::filesystem::path& home, demo::DemoInstance& instance) {
    access = access::testing::demoAccess(host, instance, home / "config");
    host.config.data_dir = home / "data";
    access::register_access_commands(host, *access);
    signin = app::wire_signin(host, *access);
    host.events.subscribe([this](const std::string& name, const json& payload) {
      std::lock_guard lock(mutex);
      events.push_back({name, payload});
      cv.notify_all();
    });
    host.core.start();
    access::start_access(host, *access);
  }
  ~Program() { host.core.stop(); }

  // Runs the window loop here and `scenario` beside it; the loop ends with the scenario.
  // The scenario starts once the backend has handed the sign-in window over.
  void run(std::function<void(Program&)> scenario) {
    auto ready = std::make_shared<std::promise<void>>();
    std::thread driver([&, backend = ready->get_future()] {
      if (backend.wait_for(60s) == std::future_status::ready) {
        scenario(*this);
      } else {
        ADD_FAILURE() << "the desktop never handed the sign-in window over";
      }
      g_idle_add(
          [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    });
    signin::EntSignIn& s = signin->signin;
    platform::RunOptions options{
        .signin_events = &s,
        .signin_window_ready = [&s, ready](std::shared_ptr<host::SignInWindow> w) {
          const bool handed = w != nullptr;
          s.setWindow(std::move(w));
          if (handed) ready->set_value();
        }};
    platform::run_gtk(host, options);
    driver.join();
  }

  std::future<Result> start(const std::string& command, json args) {
    auto done = std::make_shared<std::promise<Result>>();
    host.core.invoke(host.commands, "main", command, std::move(args),
                     [done](bool ok, json value) { done->set_value({ok, std::move(value)}); });
    return done->get_future();
  }

  // A progress text of any attempt, or of the given one.
  bool waitProgress(const std::string& text, std::chrono::seconds limit,
                    std::uint64_t attempt = 0) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return sawProgress(text, attempt); });
  }
  bool sawProgress(const std::string& text, std::uint64_t attempt = 0) {
    for (const auto& [name, payload] : events) {
      if (name == "signin-progress" && payload.value("text", "") == text &&
          (attempt == 0 || payload.value("attempt", std::uint64_t{0}) == attempt))
        return true;
    }
    return false;
  }

  host::Host host;
  std::unique_ptr<access::AccessContext> access;
  std::unique_ptr<app::SignInLayer> signin;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json>> events;
};

// The whole program in its window, driven from its sign-in screen by a probe script (the main
// window) and by keys typed into the sign-in window.
namespace fs = std::filesystem;

constexpr char kProbeHelpers[] = R"js(
const button = (text) => [...document.querySelectorAll("button")].find(
  (b) => b.textContent.trim() === text && !b.disabled);
const typeCode = async (code) => {
  for (const digit of code) {
    await until(() => button(digit), "the key " + digit);
    button(digit).click();
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};
const typeAddress = async () => {
  const field = () => document.querySelector('input[placeholder="UAI ou URL complète"]');
  await until(field, "the address field");
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  setter.call(field(), ENT_URL);
  field().dispatchEvent(new Event("input", { bubbles: true }));
  await until(() => button("Se connecter"), "the submit button");
  button("Se connecter").click();
  await until(() => button("Activer l'automatisation"), "the automation choice");
};
const overview = async () => {
  const timeline = () => document.querySelector('[aria-labelledby="overview-timeline"]');
  await until(() => location.pathname === "/apercu" && timeline() &&
                    (timeline().querySelector("ol li") ||
                     timeline().textContent.includes("Aucun cours aujourd'hui")),
              "the overview's lessons");
  return { path: location.pathname };
};
)js";

// The address typed on the screen, the automation chosen with its code before the ENT opens.
constexpr char kEntWithACode[] = R"js(
await typeAddress();
button("Activer l'automatisation").click();
await typeCode("2580");
return await overview();
)js";

// The stored account: its code replays the recorded sign-in.
constexpr char kUnlockWithTheCode[] = R"js(
await until(() => document.querySelector('input[aria-label="Code secret"]'), "the code pad");
await typeCode("2580");
return await overview();
)js";

// Four wrong codes: each refusal in turn, then the lock with its countdown, live.
constexpr char kWrongCodes[] = R"js(
await until(() => document.querySelector('input[aria-label="Code secret"]'), "the code pad");
const alerts = () => [...document.querySelectorAll('[role="alert"]')]
  .map((e) => e.textContent.trim()).filter((t) => t).join(" | ");
const refusals = [];
for (let i = 0; i < 4; i++) {
  const before = alerts();
  await typeCode("1111");
  await until(() => alerts() !== before && alerts() !== "", "refusal " + (i + 1));
  refusals.push(alerts());
}
const countdown = () => document.querySelector('[role="status"]')?.textContent.trim() ?? "";
await until(() => countdown().startsWith("Trop de tentatives. Réessayez dans "), "the countdown");
const first = countdown();
await new Promise((resolve) => setTimeout(resolve, 2500));
return {
  refusals,
  first,
  later: countdown(),
  pad: document.querySelector('input[aria-label="Code secret"]') !== null,
  manual: button("Connexion manuelle") !== undefined,
};
)js";

class ProgramInWindow {
 public:
  ProgramInWindow() : home_(brivel::testing::fresh_test_home("brivel-signin-window-")) {
    const std::string base =
        "http://127.0.0.1:" + std::to_string(brivel::testing::freeLoopbackPort());
    demoUrl_ = base + "/pronote/";
    entUrl_ = base + "/ent/pronote/";
    std::ofstream(home_ / "brivel.json") << json{{"demo_url", demoUrl_}}.dump();
  }
  ~ProgramInWindow() { fs::remove_all(home_); }

  // One start of the program with `probe` run in its window; `whileRunning` runs beside it. The
  // window's answer.
  json run(const std::string& probe, std::function<void()> whileRunning) {
    return brivel::testing::runWindowProbe({BRIVEL_BINARY}, home_, script(probe),
                                           {{"BRIVEL_NOW", "2026-12-15T10:30"}}, whileRunning);
  }

  // The program started with `probe`, which may never answer.
  std::unique_ptr<brivel::testing::ChildProcess> start(const std::string& probe) {
    return brivel::testing::startWithProbe({BRIVEL_BINARY, "--log-level", "info"}, home_,
                                           script(probe),
                                           {{"BRIVEL_NOW", "2026-12-15T10:30"}});
  }

  fs::path storeFolder() const { return home_ / "config" / "com.brivel.app"; }

 private:
  std::string script(const std::string& probe) const {
    return "const ENT_URL = " + json(entUrl_).dump() + ";\n" + brivel::testing::kProbeUntil +
           kProbeHelpers + probe;
  }

  fs::path home_;
  std::string demoUrl_;
  std::string entUrl_;
};

// Closing the main window while a sign-in runs closes the sign-in window and ends the program.
// It comes first: the windows of this test program's own runs stay on the display afterwards,
// and a search by name would find them.
TEST(SignInWindow, ClosingTheMainWindowEndsTheProgramAndItsSignInWindow) {
  useVirtualDisplay();
  ProgramInWindow program;
  auto child = program.start(R"js(
await typeAddress();
button("Connexion manuelle").click();
for (;;) await new Promise((resolve) => setTimeout(resolve, 1000));
)js");
  ASSERT_EQ(xdotool("search --sync --onlyvisible --name 'Connexion Pronote'"), 0);
  FILE* out = ::popen("timeout 20 xdotool search --onlyvisible --name '^Brivel$'", "r");
  unsigned long main = 0;
  if (out) {
    if (std::fscanf(out, "%lu", &main) != 1) main = 0;
    ::pclose(out);
  }
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(brivel::testing::request_close(main));
  EXPECT_NE(child->wait(20s), -1) << "the program outlived its main window\n"
                                  << child->stderr_text();
}

// The sign-in screen's ENT path: the address, the automation with its code, keys typed into the
// sign-in window, the overview. The next start unlocks with the code; a later one counts wrong
// codes up to the lock.
TEST(SignInWindow, TheScreenSignsInThroughTheEntWithACodeAndTheNextStartsUnlockOrLock) {
  useVirtualDisplay();
  ProgramInWindow program;
  const json first = program.run(kEntWithACode, [] { typeSignIn(); });
  EXPECT_EQ(first.value("path", ""), "/apercu") << first.dump();

  // The demo school no longer knows the device's login token: the start-up reconnection fails
  // and the screen asks for the code, which replays the sign-in without showing the window.
  fs::remove(program.storeFolder() / "demo-tokens.key");
  std::atomic<bool> running{true};
  std::atomic<bool> shown{false};
  std::thread watch([&] {
    while (running) {
      if (std::system("xdotool search --onlyvisible --name 'Connexion Pronote' >/dev/null 2>&1") ==
          0)
        shown = true;
      std::this_thread::sleep_for(200ms);
    }
  });
  const json second = program.run(kUnlockWithTheCode, [] {});
  running = false;
  watch.join();
  EXPECT_EQ(second.value("path", ""), "/apercu") << second.dump();
  EXPECT_FALSE(shown) << "the sign-in window was shown";

  fs::remove(program.storeFolder() / "demo-tokens.key");
  const json third = program.run(kWrongCodes, [] {});
  EXPECT_EQ(third.value("refusals", json()),
            json({"Code incorrect (3 essais restants)", "Code incorrect (2 essais restants)",
                  "Code incorrect (1 essai restant)",
                  "Trop de tentatives. Réessayez dans 10 min."}))
      << third.dump();
  const std::regex countdown("Trop de tentatives\\. Réessayez dans (10|9) min [0-5][0-9] s\\.");
  EXPECT_TRUE(std::regex_match(third.value("first", ""), countdown)) << third.dump();
  EXPECT_TRUE(std::regex_match(third.value("later", ""), countdown)) << third.dump();
  EXPECT_NE(third.value("first", ""), third.value("later", "")) << "the countdown stands still";
  EXPECT_FALSE(third.value("pad", true)) << third.dump();
  EXPECT_TRUE(third.value("manual", false)) << third.dump();
}

TEST(SignInWindow, TypedSignInIsRecordedThenReplayedHiddenAfterARestart) {
  host::set_log_level(host::LogLevel::Info);
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is required";
  useVirtualDisplay();
  auto instance = demo::make_demo_instance();
  instance->start();
  access::testing::TempDir home;
  const std::string url = instance->url_of("/ent/pronote") + "/";
  std::string profileId;

  {
    Program program(home.path(), *instance);
    program.run([&](Program& p) {
      auto running = p.start("signin_ent", {{"url", url}, {"automation", true}});
      // The login page is shown to the teacher after its delay; the keys go to that window.
      ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s));
      typeSignIn();
      ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
      Result result = running.get();
      ASSERT_TRUE(result.ok) << result.value.dump();
      EXPECT_TRUE(result.value["needsCode"]);
      auto saved = p.start("signin_automation_save", {{"code", "2580"}}).get();
      ASSERT_TRUE(saved.ok) << saved.value.dump();
    });
    ASSERT_EQ(program.access->auth->profiles().size(), 1u);
    const auto profile = program.access->auth->profiles()[0];
    ASSERT_TRUE(profile.automationBlob);
    profileId = profile.id;
    const json record = signin::decryptAutomationBlob(*profile.automationBlob, "2580");
    ASSERT_EQ(record["entFormSteps"].size(), 1u);
  }

  {
    Program program(home.path(), *instance);
    program.run([&](Program& p) {
      Result result =
          p.start("signin_ent", {{"url", url}, {"profileId", profileId}, {"code", "2580"}}).get();
      ASSERT_TRUE(result.ok) << result.value.dump();
      EXPECT_TRUE(result.value["state"]["isAuthenticated"]);
      EXPECT_FALSE(p.sawProgress("En attente de l'authentification..."));
    });
  }
  // The ENT password changed since it was recorded: the replay is tried once, then the window is
  // shown, the teacher types the right one, and the record takes it.
  {
    {
      access::ProfileKeyProvider keys(
          nullptr, std::make_unique<access::FileKeyStore>(home.path() / "config" / "profiles.key"));
      access::ProfileStorage storage(home.path() / "config", keys);
      json record =
          signin::decryptAutomationBlob(*storage.loadNativeProfiles()[0].automationBlob, "2580");
      for (auto& field : record["entFormSteps"][0]["fields"]) {
        if (field["name"] == "password") field["value"] = "ancien";
      }
      ASSERT_TRUE(storage.updateNativeProfile(
          profileId, {{"automationBlob", signin::encryptAutomationRecord(record, "2580")}}));
    }
    Program program(home.path(), *instance);
    program.run([&](Program& p) {
      auto running =
          p.start("signin_ent", {{"url", url}, {"profileId", profileId}, {"code", "2580"}});
      ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s));
      typeSignIn();
      ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
      Result result = running.get();
      ASSERT_TRUE(result.ok) << result.value.dump();
    });
    const json updated = signin::decryptAutomationBlob(
        *program.access->auth->profiles()[0].automationBlob, "2580");
    ASSERT_EQ(updated["entFormSteps"].size(), 1u);
    for (const auto& field : updated["entFormSteps"][0]["fields"]) {
      if (field["name"] == "password") EXPECT_EQ(field["value"], "demo");
    }
  }
  instance->stop();
}

// The portal's federated path: the teacher picks the staff profile by keyboard on a page of
// hidden forms and signs in with the ENT's own account; a relay page posts the assertion back by
// itself. The portal session then brings the teacher straight back without the window; once
// everybody signed out it is forgotten, and the recorded choice and form are replayed hidden.
TEST(SignInWindow, FederatedPortalChoiceRelayAndPortalSession) {
  useVirtualDisplay();
  auto instance = demo::make_demo_instance();
  instance->start();
  access::testing::TempDir home;
  const std::string url = instance->url_of("/ent-federation/pronote") + "/";

  Program program(home.path(), *instance);
  program.run([&](Program& p) {
    auto typed = p.start("signin_ent", {{"url", url}, {"automation", true}});
    ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s, 1));
    focusSignInWindow();
    xdotool("key --delay 50 Tab");  // "Personnel de l'établissement"
    xdotool("key Return");
    ASSERT_TRUE(p.waitProgress("Navigation...", 30s, 1));  // the identity provider's form
    std::this_thread::sleep_for(500ms);
    typeSignIn(std::string(demo::kEntUsername), std::string(demo::kEntPassword));
    ASSERT_EQ(typed.wait_for(60s), std::future_status::ready);
    Result result = typed.get();
    ASSERT_TRUE(result.ok) << result.value.dump();
    EXPECT_TRUE(result.value["needsCode"]);
    ASSERT_TRUE(p.start("signin_automation_save", {{"code", "2580"}}).get().ok);

    Result again = p.start("signin_ent", {{"url", url}}).get();
    ASSERT_TRUE(again.ok) << again.value.dump();
    EXPECT_FALSE(p.sawProgress("En attente de l'authentification...", 2));
    EXPECT_EQ(instance->ent_password_sign_ins(), 1u);

    ASSERT_TRUE(p.start("auth_logout_all", json::object()).get().ok);
    ASSERT_EQ(program.access->auth->profiles().size(), 1u);
    const std::string profileId = program.access->auth->profiles()[0].id;
    Result replayed =
        p.start("signin_ent", {{"url", url}, {"profileId", profileId}, {"code", "2580"}}).get();
    ASSERT_TRUE(replayed.ok) << replayed.value.dump();
    EXPECT_TRUE(replayed.value["state"]["isAuthenticated"]);
    EXPECT_FALSE(p.sawProgress("En attente de l'authentification...", 3));
    EXPECT_EQ(instance->ent_password_sign_ins(), 2u);
  });
  const json record = signin::decryptAutomationBlob(
      *program.access->auth->profiles()[0].automationBlob, "2580");
  ASSERT_EQ(record["entFormSteps"].size(), 2u);
  EXPECT_EQ(record["entFormSteps"][0]["type"], "click");
  EXPECT_EQ(record["entFormSteps"][0]["clickText"], "Personnel de l'établissement");
  EXPECT_EQ(record["entFormSteps"][1]["type"], "form");
  instance->stop();
}

// A hostile portal on loopback: its teacher page sends the sign-in window to a page that patches
// prototypes, plays the program's event dispatcher and reports everything it sees to `/report`.
class HostilePortal {
 public:
  HostilePortal() {
    std::ifstream file(std::string(BRIVEL_FIXTURES) + "/signin/hostile_page.html");
    std::stringstream page;
    page << file.rdbuf();
    page_ = page.str();
    server_.Get("/pronote/professeur.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/portail");
    });
    server_.Get("/portail", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(page_, "text/html; charset=utf-8");
    });
    server_.Post("/report", [this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      reports_ += req.body + "\n";
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HostilePortal() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pronote/"; }
  std::string reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::string page_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string reports_;
};

TEST(SignInWindow, AHostilePageSeesNoPasswordNoStepAndNoEvent) {
  useVirtualDisplay();
  auto& instance = access::testing::sharedDemoInstance();
  HostilePortal portal;
  access::testing::TempDir home;
  const std::string secret = "Mot2passe-ENT";
  // The account's recorded sign-in holds a form of the same signature as the hostile page's, on
  // the demo ENT, and a click.
  {
    const json record = {
        {"entFormSteps",
         {{{"type", "form"},
           {"url", instance.url_of("/ent/cas/login")},
           {"fields",
            {{{"name", "username"}, {"type", "text"}, {"value", "demo"}, {"tagName", "INPUT"},
              {"index", 1}},
             {{"name", "password"}, {"type", "password"}, {"value", secret},
              {"tagName", "INPUT"}, {"index", 2}}}},
           {"formAction", "/ent/cas/login"},
           {"signature", "password|username"}},
          {{"type", "click"},
           {"url", instance.url_of("/ent/portail")},
           {"signature", "click:Se connecter"},
           {"clickText", "Se connecter"},
           {"clickTag", "BUTTON"},
           {"clickHref", ""}}}}};
    access::ProfileKeyProvider keys(
        nullptr, std::make_unique<access::FileKeyStore>(home.path() / "config" / "profiles.key"));
    access::ProfileStorage storage(home.path() / "config", keys);
    access::Profile profile;
    profile.id = "hostile";
    profile.name = "Portail";
    profile.pronoteUrl = portal.url();
    profile.automationBlob = signin::encryptAutomationRecord(record, "2580");
    profile.autoFillENT = true;
    ASSERT_TRUE(storage.addNativeProfile(profile));
  }

  Program program(home.path(), instance);
  program.run([&](Program& p) {
    auto running =
        p.start("signin_ent", {{"url", portal.url()}, {"profileId", "hostile"}, {"code", "2580"}});
    // Nothing to replay on this origin: the page is shown to the teacher, and what the page sent
    // on the program's channel ended nothing.
    ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
    EXPECT_TRUE(p.start("signin_ent_cancel", json::object()).get().ok);
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(running.get().value.value("message", ""), "Authentification annulée");
  });
  const std::string reports = portal.reports();
  // The page did run and report: its fields, and a channel it could not find.
  EXPECT_NE(reports.find("field:password="), std::string::npos) << reports;
  EXPECT_NE(reports.find("handler:undefined"), std::string::npos) << reports;
  for (const char* leak : {secret.c_str(), "\"fields\"", "clickText", "signature", "emit:",
                           "resolve:", "reject:", "brivel-start", "[CAS", "handler-answer"}) {
    EXPECT_EQ(reports.find(leak), std::string::npos) << leak << " in " << reports;
  }
}

// The visible sign-in window, once there is one.
unsigned long signInWindowId() {
  FILE* out = ::popen("xdotool search --sync --onlyvisible --name 'Connexion Pronote'", "r");
  unsigned long id = 0;
  if (out) {
    if (std::fscanf(out, "%lu", &id) != 1) id = 0;
    ::pclose(out);
  }
  return id;
}

TEST(SignInWindow, ANewerAttemptSupersedesAndTheCloseRequestCancelsOnce) {
  useVirtualDisplay();
  auto& instance = access::testing::sharedDemoInstance();
  access::testing::TempDir home;
  const std::string url = instance.url_of("/ent/pronote") + "/";

  Program program(home.path(), instance);
  program.run([&](Program& p) {
    auto first = p.start("signin_ent", {{"url", url}});
    ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s, 1));
    auto second = p.start("signin_ent", {{"url", url}});
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    Result superseded = first.get();
    EXPECT_FALSE(superseded.ok);
    EXPECT_EQ(superseded.value.value("message", ""), "Authentification annulée");

    ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s, 2));
    const unsigned long window = signInWindowId();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(brivel::testing::request_close(window));
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    Result closed = second.get();
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.value.value("message", ""), "Authentification annulée");

    // The closing was reported once: a new attempt is not ended by it.
    auto third = p.start("signin_ent", {{"url", url}});
    ASSERT_TRUE(p.waitProgress("En attente de l'authentification...", 60s, 3));
    EXPECT_EQ(third.wait_for(2s), std::future_status::timeout);
    EXPECT_TRUE(p.start("signin_ent_cancel", json::object()).get().ok);
    ASSERT_EQ(third.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(third.get().value.value("message", ""), "Authentification annulée");
  });
  EXPECT_TRUE(program.access->auth->profiles().empty());
}

}  // namespace
}  // namespace brivel
