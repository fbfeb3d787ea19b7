/*
 * Turns the command line into Options in one left-to-right pass, then checks combinations once the
 * whole line has been read. An argument starting with two dashes is split at its first "="; its
 * branch then sets a flag or takes a value, inline or from the next argument. Problems found here
 * leave as OptionsError.
 */
#include "app/options.hpp"

#include <charconv>

namespace brivel::app {
namespace {

// The whole text must be digits: "80x" stops before its end and "70000" exceeds the range, so both
// are refused, as is empty text. 0 is accepted.
std::uint16_t parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    throw OptionsError("--port: expected a port number from 0 to 65535, got `" +
                       std::string(text) + "`");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Options parse_options(const std::vector<std::string_view>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inline_value;
    // "--port=80" becomes "--port" with the inline value "80". "--port=" has an empty inline
    // value, which still counts as given, so the next argument is not taken.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // Moves i past a separate value so that the loop does not read it as an option. Call it once
    // per option: a second call would take another argument.
    auto value = [&]() -> std::string_view {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw OptionsError(std::string(arg) + ": missing value");
      return args[++i];
    };
    auto flag = [&](bool& target) {
      if (inline_value) throw OptionsError(std::string(arg) + ": takes no value");
      target = true;
    };

    if (arg == "--version" || arg == "-V") {
      flag(options.version);
    } else if (arg == "--help" || arg == "-h") {
      flag(options.help);
    } else if (arg == "--serve") {
      flag(options.serve);
    } else if (arg == "--demo-instance") {
      flag(options.demo_instance);
    } else if (arg == "--exit-after-load") {
      flag(options.exit_after_load);
    } else if (arg == "--port") {
      options.port = parse_port(value());
    } else if (arg == "--log-level") {
      std::string_view level = value();
      options.log_level = host::parse_log_level(level);
      if (!options.log_level) {
        throw OptionsError("--log-level: expected info, warning or error, got `" +
                           std::string(level) + "`");
      }
    } else {
      // Uses args[i] because arg may have lost its "=value" part.
      throw OptionsError("unknown option `" + std::string(args[i]) + "`");
    }
  }
  // Checked after the loop, so the order of options does not matter: "--port 80 --serve" is
  // accepted.
  if (options.serve && options.demo_instance) {
    throw OptionsError("--serve and --demo-instance cannot be combined");
  }
  if (options.port && !options.serve && !options.demo_instance) {
    throw OptionsError("--port needs --serve or --demo-instance");
  }
  return options;
}

std::string usage() {
  return "Usage: brivel [options]\n"
         "\n"
         "  --version              print the version and exit\n"
         "  --log-level LEVEL      write diagnostic lines (info, warning or error) to stderr\n"
         "  --serve [--port N]     serve the interface on http://127.0.0.1:N/ instead of\n"
         "                         opening a window (the first output line is the address)\n"
         "  --exit-after-load      exit 0 once the interface has loaded, 2 after 20 s without\n"
         "  --demo-instance [--port N]\n"
         "                         run the demo Pronote instance on 127.0.0.1:N\n"
         "  --help                 print this text\n";
}

}  // namespace brivel::app
