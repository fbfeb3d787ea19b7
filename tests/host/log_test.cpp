/*
 * Checks which log lines pass the chosen level, using a sink that records them, and how level
 * names are parsed.
 */
#include <gtest/gtest.h>

#include "host/log.hpp"

namespace brivel::host {
namespace {

TEST(Log, OnlyLinesAtTheChosenLevelOrMoreSevereAreWritten) {
  std::vector<std::string> lines;
  // The sink refers to a local vector and outlasts this scope unless replaced, so the end of the
  // test resets both sink and level. Without that, a later log line could write to a destroyed
  // vector.
  set_log_sink([&](LogLevel level, std::string_view line) {
    lines.push_back(std::string(log_level_name(level)) + " " + std::string(line));
  });
  auto emit_all = [] {
    log_error("[CAS] e");
    log_warning("[CAS] w");
    log_info("[CAS] i");
  };
  struct Case {
    std::optional<LogLevel> level;
    std::vector<std::string> expected;
  };
  // With no level set, nothing is written, not even errors.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, {}},
           {LogLevel::Error, {"error [CAS] e"}},
           {LogLevel::Warning, {"error [CAS] e", "warning [CAS] w"}},
           {LogLevel::Info, {"error [CAS] e", "warning [CAS] w", "info [CAS] i"}},
       }) {
    lines.clear();
    set_log_level(c.level);
    emit_all();
    EXPECT_EQ(lines, c.expected);
  }
  set_log_level(std::nullopt);
  set_log_sink(nullptr);
}

TEST(Log, LevelNames) {
  EXPECT_EQ(parse_log_level("info"), LogLevel::Info);
  EXPECT_EQ(parse_log_level("warning"), LogLevel::Warning);
  EXPECT_EQ(parse_log_level("error"), LogLevel::Error);
  // Unknown names and other letter case give no level rather than a default one.
  EXPECT_EQ(parse_log_level("debug"), std::nullopt);
  EXPECT_EQ(parse_log_level("INFO"), std::nullopt);
}

}  // namespace
}  // namespace brivel::host
