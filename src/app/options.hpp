// Command-line options of the brivel executable.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/log.hpp"

namespace brivel::app {

struct Options {
  bool version = false;
  bool help = false;
  std::optional<host::LogLevel> log_level;
  // Serve the interface and the bridge on loopback instead of opening a window.
  bool serve = false;
  // Run the demo Pronote instance in the foreground instead of the program.
  bool demo_instance = false;
  // --serve / --demo-instance: the port to listen on; none picks a default.
  std::optional<std::uint16_t> port;
  // Exit 0 once the interface reports it has loaded, 2 if it has not within 20 s.
  bool exit_after_load = false;
};

// An unknown option or a bad value; the message says which.
class OptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. "--name value" and "--name=value" both work.
Options parse_options(const std::vector<std::string_view>& args);

std::string usage();

}  // namespace brivel::app
