/*
 * Tests the pieces between a web page and the host: finding the asset for a request path, parsing
 * a call sent by the page, building the scripts that carry answers and events back, and announcing
 * that the interface is ready. Everything runs on a plain host::Host filled in by each test,
 * without a window or a server. Refused calls show up as std::invalid_argument, missing assets as
 * an empty optional.
 */
#include "platform/bridge.hpp"

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

struct AssetCase {
  std::string path;
  std::optional<std::string> body;  // none: not found
};

class FindAsset : public ::testing::TestWithParam<AssetCase> {};

TEST_P(FindAsset, MapsRequestPathsToFiles) {
  host::Host host;
  // Matches exact paths only, so a case with a query or fragment passes only if find_asset removes
  // it before asking: "/logo-brivel.svg?v=2" must arrive here as "/logo-brivel.svg".
  host.assets = [](std::string_view path) -> std::optional<host::Asset> {
    if (path == "/index.html") return host::Asset{"text/html", "main page", {}};
    if (path == "/assets/app.js") return host::Asset{"text/javascript", "script", {}};
    if (path == "/logo-brivel.svg") return host::Asset{"image/svg+xml", "logo", {}};
    return std::nullopt;
  };
  auto asset = find_asset(host, GetParam().path);
  ASSERT_EQ(asset.has_value(), GetParam().body.has_value()) << GetParam().path;
  // When both sides are empty the case has already passed, and there is nothing to dereference.
  if (asset) {
    EXPECT_EQ(asset->body, *GetParam().body);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FindAsset,
    ::testing::Values(
        AssetCase{"/", "main page"}, AssetCase{"", "main page"},
        AssetCase{"/index.html", "main page"}, AssetCase{"/index.html?x=1#top", "main page"},
        AssetCase{"/assets/app.js", "script"}, AssetCase{"/logo-brivel.svg?v=2", "logo"},
        // Routes of the interface get the main page.
        AssetCase{"/cahier-de-textes", "main page"}, AssetCase{"/grades/2nde-A", "main page"},
        // A missing file stays missing rather than turning into HTML.
        AssetCase{"/assets/missing.js", std::nullopt}, AssetCase{"/favicon.ico", std::nullopt}));

// With no assets function set, the lookup must give nothing instead of calling an empty function.
TEST(FindAsset, NothingWithoutAnInterface) {
  host::Host host;
  EXPECT_FALSE(find_asset(host, "/index.html"));
}

struct CallCase {
  std::string name;
  std::string body;
  // Compared field by field below, so a failure shows whether the command or the arguments differ.
  std::optional<PageCall> expected;  // none: refused
};

class ParseCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(ParseCall, AcceptsOnlyANamedCommandWithObjectArguments) {
  const auto& c = GetParam();
  const auto body = json::parse(c.body);
  if (!c.expected) {
    EXPECT_THROW(parse_call(body), std::invalid_argument);
    return;
  }
  auto call = parse_call(body);
  EXPECT_EQ(call.command, c.expected->command);
  EXPECT_EQ(call.args, c.expected->args);
}

// Missing and null arguments both become an empty object, so a command handler sees an object in
// either case. The last parameter turns each name into part of the test name, which is why names
// hold only letters.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseCall,
    ::testing::Values(CallCase{"WithArgs", R"({"cmd":"raw_fetch","args":{"url":"u"},"id":3})",
                               PageCall{"raw_fetch", {{"url", "u"}}}},
                      CallCase{"NoArgs", R"({"cmd":"host_info"})",
                               PageCall{"host_info", json::object()}},
                      CallCase{"NullArgs", R"({"cmd":"host_info","args":null})",
                               PageCall{"host_info", json::object()}},
                      CallCase{"NotObject", R"(["host_info"])", std::nullopt},
                      CallCase{"NoCommand", R"({"args":{}})", std::nullopt},
                      CallCase{"EmptyCommand", R"({"cmd":""})", std::nullopt},
                      CallCase{"CommandNotText", R"({"cmd":7})", std::nullopt},
                      CallCase{"ArgsList", R"({"cmd":"x","args":[1]})", std::nullopt},
                      CallCase{"ArgsText", R"({"cmd":"x","args":"a"})", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DispatchScripts, CarryValuesAsPlainAsciiLiterals) {
  EXPECT_EQ(resolve_script(7, {{"a", 1}}),
            R"(window.__brivel && window.__brivel.resolve(7,{"a":1});)");
  EXPECT_EQ(reject_script(8, "raw_fetch: missing url"),
            R"(window.__brivel && window.__brivel.reject(8,"raw_fetch: missing url");)");
  // Quotes, script end tags and line/paragraph separators stay inside the string literal.
  const std::string hostile = "\");alert(1);//</script>\u2028\u2029é";
  EXPECT_EQ(emit_script("cas-webview-log", hostile),
            R"(location.href.startsWith("brivel://app/") && )"
            R"(window.__brivel && window.__brivel.emit("cas-webview-log",)"
            R"("\");alert(1);//</script>\u2028\u2029\u00e9");)");
}

TEST(InterfaceReady, SendsTheEventEachTimeAndCallsTheHostOnce) {
  host::Host host;
  int calls = 0;
  host.on_interface_ready = [&] { ++calls; };
  std::vector<json> events;
  host.events.subscribe([&](const std::string& name, const json& payload) {
    events.push_back({{"name", name}, {"payload", payload}});
  });
  // The caller owns this flag and passes it to both calls; it is what lets the second call skip
  // the host callback while still sending the event.
  std::atomic<bool> reported{false};
  interface_ready(host, "main", reported);
  interface_ready(host, "main", reported);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(events.size(), 2u);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(events[0], (json{{"name", "window-ready"}, {"payload", {{"window", "main"}}}}));
}

}  // namespace
}  // namespace brivel::platform
