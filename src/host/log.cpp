/*
 * Filters log lines by a global level and hands the rest to the installed sink, or to stderr when
 * there is none. The level is atomic and checked before the mutex is taken, so a discarded line
 * costs one load. The mutex guards both the sink and the output.
 */
#include "host/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace brivel::host {
namespace {

// -1: no output.
std::atomic<int> g_level{-1};

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

}  // namespace

void set_log_level(std::optional<LogLevel> level) {
  g_level.store(level ? static_cast<int>(*level) : -1);
}

std::optional<LogLevel> log_level() {
  int v = g_level.load();
  if (v < 0) return std::nullopt;
  return static_cast<LogLevel>(v);
}

// Lower values are more severe: at Warning (1), Error (0) passes and Info (2) does not; at -1
// nothing passes.
bool log_enabled(LogLevel level) { return static_cast<int>(level) <= g_level.load(); }

void set_log_sink(LogSink s) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(s);
}

void log_write(LogLevel level, std::string_view line) {
  if (!log_enabled(level)) return;
  // One lock for the whole line so lines from different threads never interleave.
  std::lock_guard lock(sink_mutex());
  // The sink runs with the non-recursive mutex held, so it must not write an enabled line or call
  // set_log_sink().
  if (sink()) {
    sink()(level, line);
    return;
  }
  std::string out;
  out.reserve(line.size() + 10);
  out.append(log_level_name(level)).append(": ").append(line).push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

std::optional<LogLevel> parse_log_level(std::string_view text) {
  if (text == "error") return LogLevel::Error;
  if (text == "warning") return LogLevel::Warning;
  if (text == "info") return LogLevel::Info;
  return std::nullopt;
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "error";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Info:
      return "info";
  }
  return "info";
}

}  // namespace brivel::host
