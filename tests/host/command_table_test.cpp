/*
 * Exercises the command table, which checks a call's command name, window and arguments against
 * what was registered. The tests fill a table with handlers that echo their input, then drive one
 * coroutine call at a time on a private event loop. A refused call comes back as a text naming the
 * problem, an accepted one as the echoed arguments and window. Further tests cover an error thrown
 * by a handler and a name registered twice.
 */
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "host/host.hpp"

namespace brivel::host {
namespace {

// A table shaped like the program's: a fetch-like command for the main window only and a
// script-facing command open to both windows. Handlers echo what they received.
CommandTable make_table() {
  CommandTable table;
  // Echoing lets a test see exactly what is left after the table's checks, such as whether a null
  // argument was dropped on the way.
  auto echo = [](json args, CallContext ctx) -> asio::awaitable<json> {
    co_return json{{"args", args}, {"window", ctx.window}};
  };
  // An argument is required unless its entry ends in `false`, so a call without `url` is refused
  // while the other three may be left out. The list after the arguments names the windows that may
  // call.
  table.add({"raw_fetch",
             {{"url", ArgType::Text},
              {"method", ArgType::Text, false},
              {"headers", ArgType::Array, false},
              {"maxRedirections", ArgType::Uint32, false}},
             {std::string(kMainWindow)},
             echo});
  table.add({"cas_form_captured",
             {{"step", ArgType::Any}},
             {std::string(kMainWindow), std::string(kSignInWindow)},
             echo});
  // Nothing is required here, so a test can send just the one argument it is about.
  table.add({"flags",
             {{"on", ArgType::Boolean, false},
              {"count", ArgType::Integer, false},
              {"ratio", ArgType::Number, false},
              {"options", ArgType::Object, false}},
             {std::string(kMainWindow)},
             echo});
  return table;
}

// Runs one call to completion; returns {ok, result or failure value}.
std::pair<bool, json> call(const CommandTable& table, std::string name, json args,
                           std::string window = std::string(kMainWindow)) {
  // Each call gets its own loop, so `run` returns once this coroutine and its completion handler
  // have finished. That is why the handler may capture `out` by reference and why `out` is filled
  // on return.
  asio::io_context io;
  std::pair<bool, json> out;
  asio::co_spawn(io, table.call(std::move(name), std::move(args), CallContext{std::move(window)}),
                 [&](std::exception_ptr e, json v) {
                   if (!e) {
                     out = {true, std::move(v)};
                     return;
                   }
                   // Rethrowing is the way to get at the error's type. Anything other than a
                   // CommandError is not caught here and leaves through `io.run()`, so it fails
                   // the test instead of passing for a refusal.
                   try {
                     std::rethrow_exception(e);
                   } catch (const CommandError& err) {
                     out = {false, err.error()};
                   }
                 });
  io.run();
  return out;
}

// `label` becomes part of the test name, so it must be unique and made of letters, digits and
// underscores. `message` is the whole expected text, compared exactly.
struct RefusedCase {
  std::string label;
  std::string command;
  json args;
  std::string window;
  std::string message;
};

class RefusedCall : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCall, FailsWithATextNamingCommandAndArgument) {
  const auto& c = GetParam();
  auto [ok, value] = call(make_table(), c.command, c.args, c.window);
  ASSERT_FALSE(ok);
  ASSERT_TRUE(value.is_string()) << value.dump();
  EXPECT_EQ(value.get<std::string>(), c.message);
}

// Null counts as absent, for one argument and for the whole argument value alike, hence the same
// message in the first three cases. 4294967296 is 2^32, one above the largest unsigned 32-bit
// value. The list given as arguments goes to `flags`, which requires nothing, so that failure
// comes from the shape of the value and not from a missing argument.
INSTANTIATE_TEST_SUITE_P(
    Rules, RefusedCall,
    ::testing::Values(
        RefusedCase{"missing_url", "raw_fetch", json::object(), "main",
                    "raw_fetch: missing required argument `url`"},
        RefusedCase{"null_url_is_missing", "raw_fetch", {{"url", nullptr}}, "main",
                    "raw_fetch: missing required argument `url`"},
        RefusedCase{"no_arguments_at_all", "raw_fetch", nullptr, "main",
                    "raw_fetch: missing required argument `url`"},
        RefusedCase{"url_not_text", "raw_fetch", {{"url", 42}}, "main",
                    "raw_fetch: invalid type for argument `url`: expected a text, got number"},
        RefusedCase{"headers_not_list", "raw_fetch", {{"url", "http://x/"}, {"headers", "a"}},
                    "main",
                    "raw_fetch: invalid type for argument `headers`: expected a list, got string"},
        RefusedCase{"redirections_negative", "raw_fetch",
                    {{"url", "http://x/"}, {"maxRedirections", -1}}, "main",
                    "raw_fetch: invalid type for argument `maxRedirections`: expected an "
                    "unsigned 32-bit integer, got number"},
        RefusedCase{"redirections_over_32_bits", "raw_fetch",
                    {{"url", "http://x/"}, {"maxRedirections", 4294967296ULL}}, "main",
                    "raw_fetch: invalid type for argument `maxRedirections`: expected an "
                    "unsigned 32-bit integer, got number"},
        RefusedCase{"redirections_fraction", "raw_fetch",
                    {{"url", "http://x/"}, {"maxRedirections", 1.5}}, "main",
                    "raw_fetch: invalid type for argument `maxRedirections`: expected an "
                    "unsigned 32-bit integer, got number"},
        RefusedCase{"boolean_given_text", "flags", {{"on", "yes"}}, "main",
                    "flags: invalid type for argument `on`: expected a boolean, got string"},
        RefusedCase{"integer_given_fraction", "flags", {{"count", 2.5}}, "main",
                    "flags: invalid type for argument `count`: expected an integer, got number"},
        RefusedCase{"object_given_list", "flags", {{"options", json::array()}}, "main",
                    "flags: invalid type for argument `options`: expected an object, got array"},
        RefusedCase{"arguments_not_object", "flags", json::array({1}), "main",
                    "flags: arguments must be an object"},
        RefusedCase{"unknown_command", "drop_tables", json::object(), "main",
                    "unknown command `drop_tables`"},
        RefusedCase{"sign_in_window_may_not_fetch", "raw_fetch", {{"url", "http://x/"}},
                    "cas-login", "raw_fetch: not allowed from window `cas-login`"},
        RefusedCase{"unknown_window", "cas_form_captured", {{"step", 1}}, "evil",
                    "cas_form_captured: not allowed from window `evil`"}),
    [](const auto& info) { return info.param.label; });

TEST(CommandTable, AcceptedCallsReachTheHandlerWithoutNullsOrTypeLoss) {
  auto table = make_table();
  // `method` is optional and null, so the handler does not see it, while the undeclared `extra`
  // stays. 4294967295 is the largest value `Uint32` can take.
  auto [ok, value] = call(table, "raw_fetch",
                          {{"url", "https://a.example/"},
                           {"method", nullptr},
                           {"maxRedirections", 4294967295ULL},
                           {"extra", "ignored but kept"}});
  ASSERT_TRUE(ok) << value.dump();
  EXPECT_EQ(value["window"], "main");
  EXPECT_EQ(value["args"], (json{{"url", "https://a.example/"},
                                 {"maxRedirections", 4294967295ULL},
                                 {"extra", "ignored but kept"}}));

  auto [ok2, value2] = call(table, "cas_form_captured", {{"step", {{"signature", "s"}}}},
                            std::string(kSignInWindow));
  ASSERT_TRUE(ok2) << value2.dump();
  EXPECT_EQ(value2["window"], "cas-login");

  // A whole number is accepted for `Number`, and a negative one for `Integer`.
  auto [ok3, value3] = call(table, "flags", {{"ratio", 3}, {"count", -4}, {"on", false}});
  EXPECT_TRUE(ok3) << value3.dump();
}

TEST(CommandTable, DomainFailuresPassThroughUnchanged) {
  CommandTable table;
  table.add({"fetch_grades", {}, {std::string(kMainWindow)},
             [](json args, CallContext ctx) -> asio::awaitable<json> {
               throw CommandError(json{{"name", "SessionExpiredError"}, {"message", "expired"}});
               // Not reached, but a `co_return` is what makes the lambda a coroutine. Without it
               // the throw would leave the handler call directly instead of travelling through the
               // awaitable.
               co_return nullptr;
             }});
  auto [ok, value] = call(table, "fetch_grades", json::object());
  ASSERT_FALSE(ok);
  // The error object arrives whole, not turned into a text like the refusals above.
  EXPECT_EQ(value, (json{{"name", "SessionExpiredError"}, {"message", "expired"}}));
}

TEST(CommandTable, RefusesASecondCommandOfTheSameName) {
  auto table = make_table();
  // The clash shows while the table is being filled, not at a later call.
  EXPECT_THROW(table.add({"raw_fetch", {}, {}, nullptr}), std::logic_error);
}

}  // namespace
}  // namespace brivel::host
