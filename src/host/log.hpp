// The levelled diagnostic log. Nothing is written unless a level is set (the program does so for
// --log-level); lines start with their component tag, e.g. "[CAS] ...", and never carry secrets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivel::host {

enum class LogLevel { Error = 0, Warning = 1, Info = 2 };

// Lines at `level` and more severe are written; none (the default) discards everything.
void set_log_level(std::optional<LogLevel> level);
std::optional<LogLevel> log_level();
bool log_enabled(LogLevel level);

// Where lines go; the default writes "<level>: <line>" to stderr. Tests install their own.
using LogSink = std::function<void(LogLevel level, std::string_view line)>;
void set_log_sink(LogSink sink);

void log_write(LogLevel level, std::string_view line);
inline void log_error(std::string_view line) { log_write(LogLevel::Error, line); }
inline void log_warning(std::string_view line) { log_write(LogLevel::Warning, line); }
inline void log_info(std::string_view line) { log_write(LogLevel::Info, line); }

// "error", "warning" or "info"; none for anything else.
std::optional<LogLevel> parse_log_level(std::string_view text);
std::string_view log_level_name(LogLevel level);

}  // namespace brivel::host
