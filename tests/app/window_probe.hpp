// Starts the program in its real window with a probe script (BRIVEL_WINDOW_PROBE), which runs in
// the window once the interface has loaded and answers one JSON line, after which the program
// ends. The program's HOME and XDG folders live in a test home; no keyring, proxy or other
// display leaks in from the test's own environment.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/child_process.hpp"

namespace brivel::testing {

// Helpers for probe scripts: `until(test, what)` waits up to two minutes for `test()`.
inline constexpr char kProbeUntil[] = R"js(
const until = async (test, what) => {
  const end = Date.now() + 120000;
  while (!test()) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what + " at " + location.href);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
)js";

// Starts `command` (the program, possibly behind a wrapper such as xvfb-run) with `probe` and
// the settings file home/brivel.json.
inline std::unique_ptr<ChildProcess> startWithProbe(const std::vector<std::string>& command,
                                                    const std::filesystem::path& home,
                                                    const std::string& probe,
                                                    std::map<std::string, std::string> env = {}) {
  std::ofstream(home / "probe.js") << probe;
  env.merge(std::map<std::string, std::string>{
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_CONFIG_DIRS", (home / "etc").string()},
      {"BRIVEL_CONFIG", (home / "brivel.json").string()},
      {"BRIVEL_WINDOW_PROBE", (home / "probe.js").string()}});
  return std::make_unique<ChildProcess>(
      command, env,
      std::vector<std::string>{"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                               "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                               "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"});
}

// Runs the program as startWithProbe does; `whileRunning` runs beside it. The window's answer,
// or null after a failed expectation.
inline nlohmann::json runWindowProbe(const std::vector<std::string>& command,
                                     const std::filesystem::path& home, const std::string& probe,
                                     std::map<std::string, std::string> env = {},
                                     const std::function<void()>& whileRunning = {}) {
  using namespace std::chrono_literals;
  auto running = startWithProbe(command, home, probe, std::move(env));
  ChildProcess& child = *running;
  if (whileRunning) whileRunning();
  const int status = child.wait(240s);
  const std::string out = child.rest_of_stdout();
  const std::string err = child.stderr_text();
  EXPECT_EQ(status, 0) << err;
  // The answer is the last line: WebKit may write its own lines before it.
  const auto last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  const std::string line = last == std::string::npos ? out : out.substr(last + 1);
  nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
  EXPECT_TRUE(answer.is_object()) << "stdout: " << out << "\nstderr: " << err;
  return answer;
}

}  // namespace brivel::testing
