// The program: options, configuration, the host's own commands and the choice of backend.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.hpp"
#include "host/assets.hpp"
#include "host/host.hpp"

namespace brivel::app {

// {productName, version, platform}: what the interface shows about the program.
host::json host_info();

// Sets the school's wall clock from the settings (`school_time_zone`) and checks BRIVEL_NOW;
// the message naming what is wrong, or none.
std::optional<std::string> apply_school_clock(const host::Settings& settings);
// {now: "yyyy-mm-ddTHH:MM:SS", zone}: the school's wall-clock "now", from which the interface
// runs its own clock.
host::json school_now();

// Registers the host's own commands (host_info, school_now, raw_fetch) on `host`.
void register_host_commands(host::Host& host);

// Runs the demo Pronote instance in the foreground until the process is ended; the first output
// line is its address.
int run_demo_instance(const Options& options, const host::Config& config);

// The whole program for the given arguments (program name excluded); returns the exit status.
// `files` is the embedded interface.
int run(const std::vector<std::string_view>& args, std::span<const host::EmbeddedFile> files);

}  // namespace brivel::app
