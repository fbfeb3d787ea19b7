// The main window's close request under a private virtual display: the request reaches the page,
// which decides whether the window closes; a page that does not answer never keeps it open. The
// program runs as a whole with a window probe (BRIVEL_WINDOW_PROBE) that says on the console
// (stderr at the info log level) when the close request may come. A window closed under a probe
// still waiting ends the program with no answer, with status 0 or 1 (the probe's failure may be
// reported first). Xvfb and xdotool are required: without them the test fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/child_process.hpp"
#include "app/test_home.hpp"
#include "app/window_probe.hpp"
#include "desktop/close_request.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using brivel::testing::ChildProcess;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Waits for the program's own interface.
constexpr char kReady[] = R"js(
await until(() => window.__brivel && document.querySelector("button"), "the interface");
// Takes the close request away from the interface, so the probe answers it instead.
const closeRequests = () => {
  let seen = 0;
  const next = [];
  const emit = window.__brivel.emit.bind(window.__brivel);
  window.__brivel.emit = (name, payload) => {
    if (name !== "window-close-requested") return emit(name, payload);
    seen += 1;
    next.splice(0).forEach((resolve) => resolve());
  };
  return { count: () => seen, next: () => new Promise((resolve) => next.push(resolve)) };
};
const buttonNamed = (text, root = document) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const reply = (close) =>
  window.webkit.messageHandlers.brivel.postMessage(JSON.stringify({ kind: "close-reply", close }));
)js";

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

class WindowClose : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"},
        std::map<std::string, std::string>{});
    const std::string number = display_->read_line(20s);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: run scripts/install-deps";
    name_ = ":" + number;
    home_ = brivel::testing::fresh_test_home("brivel-close-");
  }
  void TearDown() override {
    if (display_) display_->terminate(5s);
    fs::remove_all(home_);
  }

  // Starts the program with `probe` after kReady; once the probe has logged `brivel-probe: ready`,
  // the window manager's close request is sent. The program's end (or 60 s, status -1) closes the
  // run.
  ProgramRun closeWhenReady(const std::string& probe) {
    const std::string demoUrl =
        "http://127.0.0.1:" + std::to_string(brivel::testing::freeLoopbackPort()) + "/pronote/";
    std::ofstream(home_ / "brivel.json") << json{{"demo_url", demoUrl}}.dump();
    auto started = brivel::testing::startWithProbe(
        {BRIVEL_BINARY, "--log-level", "info"}, home_,
        std::string(brivel::testing::kProbeUntil) + kReady + probe,
        {{"DISPLAY", name_}, {"BRIVEL_NOW", "2026-12-15T10:30"}});
    ChildProcess& program = *started;
    std::string seen;
    bool ready = false;
    for (int i = 0; i < 2000 && !ready; ++i) {
      std::string line = program.read_stderr_line(90s);
      if (line.empty()) break;
      seen += line + "\n";
      ready = line.find("brivel-probe: ready") != std::string::npos;
    }
    EXPECT_TRUE(ready) << "the probe never got ready:\n" << seen;
    if (ready) {
      const unsigned long window = mainWindow();
      EXPECT_NE(window, 0ul) << "no window named Brivel on " << name_;
      EXPECT_TRUE(brivel::testing::request_close(window, name_.c_str()));
    }
    ProgramRun run;
    run.status = program.wait(60s);
    run.out = program.rest_of_stdout();
    run.err = seen + program.stderr_text();
    return run;
  }

  unsigned long mainWindow() {
    const std::string command =
        "DISPLAY=" + name_ + " xdotool search --sync --onlyvisible --name '^Brivel$' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    unsigned long id = 0;
    if (std::fscanf(pipe, "%lu", &id) != 1) id = 0;
    ::pclose(pipe);
    return id;
  }

  std::unique_ptr<ChildProcess> display_;
  std::string name_;
  fs::path home_;
};

// The probe's answer: the last line of the output that reads as a JSON object.
json answerOf(const std::string& out) {
  std::size_t end = out.size();
  while (end > 0) {
    const std::size_t start = out.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    json line = json::parse(out.substr(from, end - from), nullptr, false);
    if (line.is_object()) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return nullptr;
}

// The program ended by itself (not killed at the time limit) with the probe still waiting.
bool endedUnanswered(const ProgramRun& run) {
  return (run.status == 0 || run.status == 1) && answerOf(run.out).is_null();
}

TEST_F(WindowClose, WithoutUnsavedEditsTheProgramEnds) {
  const ProgramRun run = closeWhenReady(R"js(
console.log("brivel-probe: ready");
await new Promise(() => {});
)js");
  // The window closed under the probe, which never answered.
  EXPECT_TRUE(endedUnanswered(run)) << run.status << "\n" << run.out << run.err;
}

TEST_F(WindowClose, UnsavedCahierEditsKeepTheWindowAndAskTheTeacher) {
  const ProgramRun run = closeWhenReady(R"js(
await until(() => buttonNamed("Demo"), "the Demo button");
buttonNamed("Demo").click();
const timeline = () => document.querySelector('[aria-labelledby="overview-timeline"]');
await until(() => location.pathname === "/apercu" && timeline()?.querySelector("ol li"), "the overview's lessons");
document.querySelector('nav a[href="/timetable"]').click();
await until(() => document.querySelector("main [data-lesson-id]"), "the week's lessons");
// The quick editor of the first lesson that has one, with a content typed and not yet saved.
const popover = () => document.querySelector("[role=dialog]");
for (const lesson of document.querySelectorAll("main [data-lesson-id]")) {
  lesson.click();
  await until(popover, "the lesson's popover");
  const cahier = buttonNamed("Cahier de textes", popover());
  if (cahier && !cahier.disabled) {
    cahier.click();
    break;
  }
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await until(() => !popover(), "the popover to close");
}
const content = () => popover()?.querySelector("textarea:not([disabled])");
await until(content, "the quick editor");
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(content(), "Vu en classe");
content().dispatchEvent(new Event("input", { bubbles: true }));
console.log("brivel-probe: ready");
await until(() => document.body.textContent.includes("Modifications non enregistrées"), "the question");
return { asked: true, typed: content()?.value ?? null };
)js");
  EXPECT_EQ(run.status, 0) << run.err;
  const json answer = answerOf(run.out);
  ASSERT_TRUE(answer.is_object()) << run.out << run.err;
  EXPECT_EQ(answer.value("asked", false), true);
  EXPECT_EQ(answer.value("typed", json()), "Vu en classe");
}

TEST_F(WindowClose, APageThatSaysNoKeepsTheWindowOpenPastTheWait) {
  const ProgramRun run = closeWhenReady(R"js(
const requests = closeRequests();
const first = requests.next();
console.log("brivel-probe: ready");
await first;
reply(false);
// Longer than the host's wait for an answer: the window must still be here.
await new Promise((resolve) => setTimeout(resolve, 5000));
return { requests: requests.count(), stayed: true };
)js");
  EXPECT_EQ(run.status, 0) << run.err;
  const json answer = answerOf(run.out);
  ASSERT_TRUE(answer.is_object()) << run.out << run.err;
  EXPECT_EQ(answer.value("requests", 0), 1) << run.out;
  EXPECT_EQ(answer.value("stayed", false), true) << run.out;
}

TEST_F(WindowClose, APageThatNeverAnswersDoesNotKeepTheWindowOpen) {
  const ProgramRun run = closeWhenReady(R"js(
const requests = closeRequests();
console.log("brivel-probe: ready");
await new Promise(() => {});
)js");
  EXPECT_TRUE(endedUnanswered(run)) << run.status << "\n" << run.out << run.err;
}

}  // namespace
}  // namespace brivel
