// The real desktop window under a virtual display (xvfb-run, which scripts/install-deps installs:
// without it these tests fail). A probe script named by BRIVEL_WINDOW_PROBE runs in the window once
// the interface has loaded, signs in to the demonstration account as a teacher would, and answers
// what the window shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/test_home.hpp"
#include "app/window_probe.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Waits for the overview of the demonstration account, with its lessons loaded.
constexpr char kSignInToTheOverview[] = R"js(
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
  const json answer = brivel::testing::runWindowProbe(
      {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x800x24", BRIVEL_BINARY}, home,
      std::string(brivel::testing::kProbeUntil) + kSignInToTheOverview + probe);
  fs::remove_all(home);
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
