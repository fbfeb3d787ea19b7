// The brivel executable as a whole: options, configuration errors, and the serve mode answering
// the interface, the host commands and the interface-ready notice.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/child_process.hpp"
#include "app/test_home.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;
using brivel::testing::ChildProcess;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Gives each test its own home folder. A ChildProcess local to the test body is killed and reaped
// before TearDown deletes the folder the program was using.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { home = brivel::testing::fresh_test_home("brivel-app-"); }
  void TearDown() override { fs::remove_all(home); }

  // ChildProcess lets these entries replace inherited ones of the same name, so the settings of
  // whoever runs the tests do not reach the program.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> e{{"HOME", home.string()},
                                         {"XDG_CONFIG_HOME", ""},
                                         {"XDG_DATA_HOME", ""},
                                         {"BRIVEL_CONFIG", ""}};
    // Assignment rather than insert, so that a case can override a default: an extra
    // `BRIVEL_CONFIG` replaces the entry above.
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed to a child.
    std::ofstream(home / name) << text;
    return (home / name).string();
  }

  fs::path home;
};

TEST_F(ProgramTest, ShortRunsExitWithTheirStatusAndMessage) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::map<std::string, std::string> extra_env;
    int status;
    std::string out, err_mentions;
  };
  const std::string bad_type = write("bad-type.json", R"({"assistant_key": 7})");
  const std::string bad_json = write("bad-json.json", "{");
  for (const auto& c : std::vector<Case>{
           {"version", {"--version"}, {}, 0, "brivel 0.1.0\n", ""},
           {"unknown option", {"--bogus"}, {}, 1, "", "unknown option `--bogus`"},
           {"wrong-typed setting", {"--serve"}, {{"BRIVEL_CONFIG", bad_type}}, 1, "",
            "`assistant_key` must be a text"},
           {"malformed configuration", {"--serve"}, {{"BRIVEL_CONFIG", bad_json}}, 1, "",
            "not valid JSON"},
           {"missing configuration", {"--serve"}, {{"BRIVEL_CONFIG", (home / "no.json").string()}},
            1, "", "not found"},
           {"no display", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 1, "", "brivel"},
       }) {
    // The binary must be given by its path, since posix_spawn does not search PATH.
    std::vector<std::string> args{BRIVEL_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess child(args, env(c.extra_env));
    // Nothing reads the pipes until the child has ended, so its output must fit in the pipe
    // buffers or it would block until the time-out. A killed child gives -1, which matches none of
    // the expected statuses.
    EXPECT_EQ(child.wait(60s), c.status) << c.label;
    if (c.status == 0) {
      EXPECT_EQ(child.rest_of_stdout(), c.out) << c.label;
    }
    // Kept in a variable because draining the pipe consumes it: a second call would not return
    // this text again.
    std::string err = child.stderr_text();
    EXPECT_NE(err.find(c.err_mentions), std::string::npos) << c.label << ": " << err;
    if (c.status != 0) {
      // One clear line, not a crash report.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.label << ": " << err;
    }
  }
}

// `start` must succeed before `client` or `auth` is used, as both build on the port and token it
// fills in.
class ServeTest : public ProgramTest {
 protected:
  // Starts `brivel --serve` and reads the address line; fills port and token.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{BRIVEL_BINARY, "--serve"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = std::make_unique<ChildProcess>(args, env());
    // Comes back empty on a time-out or an early exit, which the pattern below then rejects.
    std::string line = child->read_line(30s);
    std::smatch m;
    static const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
    if (!std::regex_search(line, m, address)) {
      ADD_FAILURE() << "no address line, got `" << line << "`: " << child->stderr_text();
      // Dropping the child here kills it if it is still running; callers must check for null
      // before going on.
      return nullptr;
    }
    port = std::stoi(m[1]);
    token = m[2];
    return child;
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", port); }
  httplib::Headers auth() { return {{"Authorization", "Bearer " + token}}; }

  int port = 0;
  std::string token;
};

TEST_F(ServeTest, ServesTheEmbeddedInterfaceUnderThePolicyAndAnswersHostInfo) {
  auto child = start();
  ASSERT_TRUE(child);
  auto http = client();

  // The page is fetched without the token, whereas the command calls below send it.
  auto page = http.Get("/index.html");
  // The result is empty when the request itself failed, so it must be checked before it is
  // dereferenced.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string csp = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("connect-src 'self' http://127.0.0.1:4000 ws://127.0.0.1:4000 https://"),
            std::string::npos)
      << csp;
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  auto call = http.Post("/__ipc/invoke", auth(), R"({"cmd":"host_info","args":{"x":1}})",
                        "application/json");
  ASSERT_TRUE(call);
  // Compares parsed values, so member order and spacing do not matter, but an extra or missing
  // member fails. The additional parentheses keep the macro from splitting the braces at their
  // commas.
  EXPECT_EQ(json::parse(call->body),
            (json{{"ok", true},
                  {"result", {{"productName", "Brivel"}, {"version", "0.1.0"}, {"platform", "linux"}}}}));

  // Refusals by the command rules and failures of a registered command arrive as plain texts.
  struct Case {
    std::string body, error;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"cmd":"nope"})", "unknown command `nope`"},
           {R"({"cmd":"raw_fetch","args":{"method":"GET"}})",
            "raw_fetch: missing required argument `url`"},
           {R"({"cmd":"raw_fetch","args":{"url":"not a url"}})",
            "builder error"},
       }) {
    auto answer = http.Post("/__ipc/invoke", auth(), c.body, "application/json");
    ASSERT_TRUE(answer) << c.body;
    // The error must equal the expected text in full; a longer message containing it would fail.
    EXPECT_EQ(json::parse(answer->body), (json{{"ok", false}, {"error", c.error}})) << c.body;
  }
}

TEST_F(ProgramTest, DemoInstanceRunsInTheForegroundAndAnnouncesItsAddress) {
  ChildProcess child({BRIVEL_BINARY, "--demo-instance", "--port", "0"}, env());
  std::string line = child.read_line(30s);
  // The port is left open in the pattern because 0 was requested. The whole line has to match,
  // which works because `read_line` strips the newline. The child is not waited for; its
  // destructor ends it.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(http://127\.0\.0\.1:\d+/pronote/)")))
      << line << child.stderr_text();
}

TEST_F(ServeTest, ExitAfterLoadEndsWithStatusZeroOnceTheInterfaceIsReady) {
  auto child = start({"--exit-after-load"});
  ASSERT_TRUE(child);
  client().Post("/__ipc/ready", auth(), "", "application/json");
  // If the ready notice did not end the program within 20 seconds, `wait` would kill it and return
  // -1, so 0 proves that it exited by itself.
  EXPECT_EQ(child->wait(20s), 0) << child->stderr_text();
}

}  // namespace
}  // namespace brivel::app
