// The program: options, configuration, the host's own commands and the choice of backend.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "app/options.hpp"
#include "host/assets.hpp"
#include "host/host.hpp"

namespace brivel::app {

// {productName, version, platform}: what the interface shows about the program.
host::json host_info();

// Registers the host's own commands (host_info, raw_fetch) on `host`.
void register_host_commands(host::Host& host);

// Runs the demo Pronote instance in the foreground until the process is ended; the first output
// line is its address.
int run_demo_instance(const Options& options, const host::Config& config);

// The whole program for the given arguments (program name excluded); returns the exit status.
// `files` is the embedded interface.
int run(const std::vector<std::string_view>& args, std::span<const host::EmbeddedFile> files);

}  // namespace brivel::app
