/*
 * Calls the raw_fetch command through a CommandTable with JSON arguments and a window name, and
 * checks the JSON that comes back. The fixture registers the command on its own table; call runs
 * the coroutine to its end, and failure turns a thrown CommandError into its JSON value.
 */
#include "net/raw_fetch_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/loopback.hpp"

namespace {

using brivel::host::CallContext;
using brivel::host::CommandError;
using brivel::host::CommandTable;
using brivel::host::json;
using brivel::testing::CannedServer;
using brivel::testing::run_sync;
using ::testing::HasSubstr;

class RawFetchCommand : public ::testing::Test {
 protected:
  RawFetchCommand() { brivel::net::register_raw_fetch(table_); }

  json call(json args, std::string window = "main") {
    return run_sync(table_.call("raw_fetch", std::move(args), CallContext{std::move(window)}));
  }

  // The failure value the caller receives.
  json failure(json args, std::string window = "main") {
    try {
      call(std::move(args), std::move(window));
    } catch (const CommandError& e) {
      return e.error();
    }
    // A call that unexpectedly succeeds gives this text, which matches no expected failure, so the
    // comparison in the test fails and shows it.
    return "(no failure)";
  }

  CommandTable table_;
};

TEST_F(RawFetchCommand, AnswersWithStatusHeaderPairsAndBody) {
  CannedServer server("HTTP/1.1 201 Created\r\nSet-Cookie: a=1\r\nContent-Length: 4\r\n\r\nmade");
  // The null maxRedirections and the unknown key must both be accepted without a failure.
  const json result = call({{"url", server.url("/x")},
                            {"method", "POST"},
                            {"headers", json::array({json::array({"X-One", "1"})})},
                            {"body", "b"},
                            {"maxRedirections", nullptr},
                            {"unknownKey", true}});
  EXPECT_EQ(result, json::parse(R"({"status":201,"headers":[["set-cookie","a=1"],)"
                                R"(["content-length","4"]],"body":"made"})"));
}

TEST_F(RawFetchCommand, FailsWithThePlainText) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(brivel::testing::unused_port()) + "/";
  // The failure is a bare JSON string. It carries the address when the connection is refused, but
  // not when the url cannot be parsed.
  EXPECT_EQ(failure({{"url", url}}), json("error sending request for url (" + url + ")"));
  EXPECT_EQ(failure({{"url", "nope"}}), json("builder error"));
}

TEST_F(RawFetchCommand, RefusesBadArgumentsAndTheSignInWindow) {
  // names is text the error must contain besides the command name. The first case has well-formed
  // arguments, so its window alone causes the refusal; the others run in "main" and fail on the
  // argument they name.
  const struct {
    json args;
    std::string window;
    std::string names;
  } cases[] = {
      {{{"url", "http://127.0.0.1/"}}, "cas-login", "cas-login"},
      {json::object(), "main", "`url`"},
      {{{"url", 5}}, "main", "`url`"},
      {{{"url", "http://127.0.0.1/"}, {"maxRedirections", -1}}, "main", "`maxRedirections`"},
      {{{"url", "http://127.0.0.1/"}, {"headers", json::array({json::array({"only-name"})})}},
       "main",
       "`headers`"},
      {{{"url", "http://127.0.0.1/"}, {"headers", json::array({json::array({"a", 1})})}},
       "main",
       "`headers`"},
  };
  for (const auto& c : cases) {
    const json error = failure(c.args, c.window);
    ASSERT_TRUE(error.is_string()) << error.dump();
    EXPECT_THAT(error.get<std::string>(), HasSubstr("raw_fetch")) << c.args.dump();
    EXPECT_THAT(error.get<std::string>(), HasSubstr(c.names)) << c.args.dump();
  }
}

}  // namespace
