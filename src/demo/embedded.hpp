// Ways the program runs the demo instance: on its own (`brivel --demo-instance`) and embedded,
// behind the demonstration account's compiled address.
#pragma once

#include <filesystem>
#include <string>

#include "pronote/constants.hpp"

namespace brivel::demo {

// The demo instance's own identifiers, in place of the ones of the school service. Its RSA key
// needs no setting: every teacher page carries it.
inline constexpr const char* kDemoMobileAppId = "4B1D3C2E-7A5F-4E8D-9B6C-D3E0F1A2B5C7";
inline constexpr const char* kDemoBydlg = "9E2F5A7C-1B3D-4F6E-8A0C-2D4B6E8F0A1C";

// Puts the demo instance's identifiers into the constants a client signs in with.
void apply_demo_constants(pronote::ServiceConstants& constants);

// Serves the sample school on 127.0.0.1:port (0 = any free port) until SIGINT or SIGTERM. The
// first line written to standard output is exactly "http://127.0.0.1:<port>/pronote/". Tokens
// are derived from the key in `token_secret_file` when given (kept across runs), else from a key
// drawn for this run. Returns the process exit status.
int run_demo_instance_cli(int port, const std::filesystem::path& token_secret_file = {});

// Starts the embedded demo instance on 127.0.0.1:port the first time it is called; later calls
// return at once. Its login tokens come from the per-installation key in `token_secret_file`
// (created with mode 0600 when missing), so they stay valid across restarts of the program.
// Returns false when the port is taken (another copy of the program may already serve it).
bool ensure_embedded_demo(int port, const std::filesystem::path& token_secret_file);

// Whether a demo instance (another copy of the program) answers on 127.0.0.1:port; false for any
// other program, or for nothing, within a couple of seconds.
bool demo_answers_on(int port);

// Port of an address that names the embedded instance ("http://127.0.0.1:<port>/..."), else 0.
int embedded_demo_port(const std::string& address);

}  // namespace brivel::demo
