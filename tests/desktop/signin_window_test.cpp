// The real ENT sign-in window on a virtual display against the demo ENT: the teacher types into
// the window (keys sent by xdotool), the steps are sealed under a code, and the next run signs in
// by replay without showing the window. Xvfb and xdotool are required: without them the test
// fails.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "access/demo_access.hpp"
#include "access/temp_dir.hpp"
#include "app/child_process.hpp"
#include "app/signin_wiring.hpp"
#include "demo/instance.hpp"
#include "host/log.hpp"
#include "platform/platform.hpp"
#include "signin/automation_record.hpp"

namespace brivel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A private X server for this test; DISPLAY names it from now on.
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

int xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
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

  bool waitProgress(const std::string& text, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return sawProgress(text); });
  }
  bool sawProgress(const std::string& text) {
    for (const auto& [name, payload] : events) {
      if (name == "signin-progress" && payload.value("text", "") == text) return true;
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

TEST(SignInWindow, TypedSignInIsRecordedThenReplayedHiddenAfterARestart) {
  host::set_log_level(host::LogLevel::Info);
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is required";
  VirtualDisplay display;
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
      // No window manager on this display: the keyboard focus is given directly.
      ASSERT_EQ(xdotool("search --sync --onlyvisible --name 'Connexion Pronote' windowfocus "
                        "--sync"),
                0);
      std::this_thread::sleep_for(500ms);
      xdotool("key --delay 50 Tab");
      xdotool("type --delay 50 demo");
      xdotool("key --delay 50 Tab");
      xdotool("type --delay 50 demo");
      xdotool("key Return");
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
  instance->stop();
}

}  // namespace
}  // namespace brivel
