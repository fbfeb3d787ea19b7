// The real desktop window under a virtual display (xvfb-run, which scripts/install-deps installs:
// without it these tests fail). A probe script named by BRIVEL_WINDOW_PROBE runs in the window once
// the interface has loaded, signs in to the demonstration account as a teacher would, and answers
// what the window shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/child_process.hpp"
#include "app/test_home.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;
using brivel::testing::ChildProcess;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Waits for the overview of the demonstration account, with its lessons loaded.
constexpr char kSignInToTheOverview[] = R"js(
const until = async (test, what) => {
  const end = Date.now() + 90000;
  while (!test()) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what + " at " + location.href);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const demo = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Demo");
await until(demo, "the Demo button");
demo().click();
const timeline = () => document.querySelector('[aria-labelledby="overview-timeline"]');
await until(() => location.pathname === "/apercu" && timeline() &&
                  (timeline().querySelector("ol li") ||
                   timeline().textContent.includes("Aucun cours aujourd'hui")),
            "the overview's lessons");
)js";

// Runs `probe` after the sign-in in a fresh home; the window's answer.
json probeWindow(const std::string& probe) {
  const fs::path home = brivel::testing::fresh_test_home("brivel-window-");
  const std::string demoUrl =
      "http://127.0.0.1:" + std::to_string(brivel::testing::freeLoopbackPort()) + "/pronote/";
  std::ofstream(home / "brivel.json") << json{{"demo_url", demoUrl}}.dump();
  std::ofstream(home / "probe.js") << kSignInToTheOverview << probe;
  ChildProcess child(
      {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x800x24", BRIVEL_BINARY},
      {{"HOME", home.string()},
       {"XDG_CONFIG_HOME", (home / "config").string()},
       {"XDG_DATA_HOME", (home / "data").string()},
       {"XDG_CACHE_HOME", (home / "cache").string()},
       {"XDG_CONFIG_DIRS", (home / "etc").string()},
       {"BRIVEL_CONFIG", (home / "brivel.json").string()},
       {"BRIVEL_WINDOW_PROBE", (home / "probe.js").string()}},
      {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
       "no_proxy", "NO_PROXY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
  const int status = child.wait(180s);
  const std::string out = child.rest_of_stdout();
  const std::string err = child.stderr_text();
  fs::remove_all(home);
  EXPECT_EQ(status, 0) << err;
  // The answer is the last line: WebKit may write its own lines before it.
  const auto last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  const std::string line = last == std::string::npos ? out : out.substr(last + 1);
  json answer = json::parse(line, nullptr, false);
  EXPECT_TRUE(answer.is_object()) << "stdout: " << out << "\nstderr: " << err;
  return answer;
}

TEST(DesktopWindow, OverviewDrawsWithTheBundledFontsAndLinksNeverLeaveTheProgram) {
  const json answer = probeWindow(R"js(
await document.fonts.ready;
const loaded = (family) => [...document.fonts].some(
  (f) => f.family.replace(/"/g, "") === family && f.status === "loaded");
const nunito = loaded("Nunito") && document.fonts.check("16px Nunito") &&
               getComputedStyle(document.body).fontFamily.replace(/"/g, "").startsWith("Nunito,");
await document.fonts.load("16px Lexend");  // the dyslexia profile's face, from the bundle too
const lexend = loaded("Lexend");

// Links that would lead the window to another page, followed as a click would.
const link = document.createElement("a");
link.href = "https://example.org/";
link.textContent = "lien";
document.querySelector("main").append(link);
link.click();
const opened = window.open("https://example.org/other");
await new Promise((resolve) => setTimeout(resolve, 2000));
link.remove();
return { nunito, lexend, href: location.href, opened: opened === null };
)js");
  EXPECT_EQ(answer.value("nunito", false), true) << answer.dump();
  EXPECT_EQ(answer.value("lexend", false), true) << answer.dump();
  EXPECT_EQ(answer.value("href", ""), "brivel://app/apercu") << answer.dump();
  EXPECT_EQ(answer.value("opened", false), true) << answer.dump();
}

}  // namespace
}  // namespace brivel::app
