/*
 * Checks how command lines become an Options value or an OptionsError. Both tests write a command
 * line as one text, cut it at spaces with a small helper and hand the pieces to `parse_options`.
 * One compares the resulting fields, the other looks for a fragment of the message in the thrown
 * error.
 */
#include <gtest/gtest.h>

#include "app/options.hpp"

namespace brivel::app {
namespace {

// The pieces are views into the caller's text, which must outlive them. A doubled space would give
// an empty piece, while a single trailing space adds none.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    auto sp = line.find(' ');
    out.push_back(line.substr(0, sp));
    if (sp == std::string_view::npos) break;
    line.remove_prefix(sp + 1);
  }
  return out;
}

TEST(Options, Accepted) {
  Options o = parse_options({});
  EXPECT_FALSE(o.serve || o.version || o.exit_after_load || o.demo_instance || o.port ||
               o.log_level);

  o = parse_options(split("--serve --port 4310 --exit-after-load --log-level info"));
  EXPECT_TRUE(o.serve);
  EXPECT_EQ(o.port, 4310);
  EXPECT_TRUE(o.exit_after_load);
  EXPECT_EQ(o.log_level, host::LogLevel::Info);

  // The value may also be joined to its option with `=`, and port 0 is accepted.
  o = parse_options(split("--demo-instance --port=0 --log-level=error"));
  EXPECT_TRUE(o.demo_instance);
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.log_level, host::LogLevel::Error);

  EXPECT_TRUE(parse_options(split("--version")).version);
}

TEST(Options, RefusedWithAMessageNamingTheOption) {
  struct Case {
    std::string line, mentions;
  };
  for (const auto& c : std::vector<Case>{
           {"--bogus", "unknown option `--bogus`"},
           {"serve", "unknown option `serve`"},
           {"--serve --port", "--port: missing value"},
           {"--serve --port 70000", "--port: expected a port number"},
           {"--serve --port -1", "--port: expected a port number"},
           {"--serve --port 80x", "--port: expected a port number"},
           {"--port 4000", "--port needs --serve or --demo-instance"},
           {"--log-level debug", "--log-level: expected info, warning or error"},
           {"--version=yes", "--version: takes no value"},
           {"--serve --demo-instance", "cannot be combined"},
       }) {
    try {
      parse_options(split(c.line));
      // Reached only when nothing was thrown; the failure is recorded and the remaining cases
      // still run.
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const OptionsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
          << c.line << " -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace brivel::app
