/*
 * Runs a real ServeServer on a local port and talks to it over HTTP as a browser would. FakeHost
 * supplies commands, assets and callbacks; ServeTest binds the server, then serves on a second
 * thread until TearDown stops it. Calls go to /__ipc/invoke with the token, while events come back
 * on the long-lived /__ipc/events stream, which StreamReader collects on its own thread. The tests
 * cover who is refused, how answers are shaped, and how streams and the server end.
 */
#include "platform/serve/serve.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace brivel::platform {
namespace {

using host::json;

// Sent with the fake main page and expected back unchanged as a response header.
constexpr char kCsp[] = "default-src 'self'";

// A host with a few fake commands and a two-file interface.
struct FakeHost {
  host::Host host;
  int ready_calls = 0;

  FakeHost() {
    // Registers a command with one optional argument, open to the main window unless another list
    // is given.
    auto add = [&](std::string name, host::CommandHandler handler,
                   std::vector<std::string> windows = {"main"}) {
      host.commands.add({.name = std::move(name),
                         .args = {{.name = "payload", .required = false}},
                         .windows = std::move(windows),
                         .handler = std::move(handler)});
    };
    add("echo", [](json args, host::CallContext) -> asio::awaitable<json> { co_return args; });
    add("whoami",
        [](json, host::CallContext ctx) -> asio::awaitable<json> { co_return ctx.window; });
    add("fail_text", [](json, host::CallContext) -> asio::awaitable<json> {
      throw host::CommandError("fail_text: nothing to do");
      // Never reached, but the co_return makes the lambda a coroutine, so the error is thrown when
      // the command is awaited and not when the handler is called.
      co_return nullptr;
    });
    add("fail_object", [](json, host::CallContext) -> asio::awaitable<json> {
      throw host::CommandError(json{{"name", "SessionExpiredError"}, {"message", "expired"}});
      co_return nullptr;
    });
    // Turns a call into an event, so a test can trigger events over HTTP. Without a payload the
    // event carries null.
    add("announce", [this](json args, host::CallContext) -> asio::awaitable<json> {
      host.events.emit("note", args.value("payload", json()));
      co_return nullptr;
    });
    // HTTP calls act as the main window, so this command exists to be refused.
    add("signin_only", [](json, host::CallContext) -> asio::awaitable<json> { co_return 1; },
        {"cas-login"});
    host.assets = [](std::string_view path) -> std::optional<host::Asset> {
      if (path == "/index.html") {
        return host::Asset{
            "text/html; charset=utf-8", "<h1>Brivel</h1>", {{"Content-Security-Policy", kCsp}}};
      }
      if (path == "/assets/app.js") return host::Asset{"text/javascript", "run()", {}};
      return std::nullopt;
    };
    host.on_interface_ready = [this] { ++ready_calls; };
    // Started last, once the commands, assets and callback are in place.
    host.core.start();
  }
  ~FakeHost() { host.core.stop(); }
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free one. Binding happens before the thread starts, so the
    // port is known and clients can connect at once.
    port = server.bind(0);
    listener = std::thread([this] { server.listen(); });
    // The listener thread may not have reached accept() yet; connecting queues until it does.
  }
  void TearDown() override {
    // listen() blocks its thread until the server is stopped, so joining first would wait forever.
    server.stop();
    listener.join();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    // Makes a call that gets no answer fail after five seconds instead of hanging the test.
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + server.token()}}; }

  httplib::Result call(const std::string& body) {
    return client().Post("/__ipc/invoke", auth(), body, "application/json");
  }

  FakeHost fake;
  // Built from the host in fake, so fake must be declared first: members are destroyed in reverse
  // order and the server goes before its host.
  ServeServer server{fake.host};
  std::uint16_t port = 0;
  std::thread listener;
};

// Reads an event stream on its own thread and collects its data lines.
class StreamReader {
 public:
  StreamReader(std::uint16_t port, httplib::Headers headers) : client_("127.0.0.1", port) {
    // Started in the constructor body, when all the members the thread uses have been constructed.
    thread_ = std::thread([this, headers] {
      // Blocks for as long as the stream is open. Returning false from the receiver cancels the
      // request, but that is only noticed when more data arrives.
      auto res = client_.Get("/__ipc/events", headers, [&](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        return !stop_;
      });
      std::lock_guard lock(mutex_);
      // Set however the request ended, including when it was refused or never connected.
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~StreamReader() {
    {
      // The lock covers only the flag. Holding it through the join would deadlock, because the
      // reader thread needs the same mutex to finish.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    // Closes the connection to wake a reader waiting on a silent stream, which would not see stop_
    // until the next data.
    client_.stop();
    thread_.join();
  }
  // Waits until the stream text holds `needle`.
  bool wait_for(const std::string& needle) {
    std::unique_lock lock(mutex_);
    // Searches everything received so far, so text that arrived before the call counts too. Gives
    // false after five seconds.
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return text_.find(needle) != std::string::npos; });
  }
  bool wait_ended() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return ended_; });
  }
  std::string text() {
    // Returns a copy made under the lock, as the reader thread may still be appending.
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool stop_ = false;
  bool ended_ = false;
  httplib::Client client_;
  std::thread thread_;
};

TEST(ServeToken, IsThirtyTwoRandomBytesInLowercaseHex) {
  const std::string a = random_token(), b = random_token();
  // Two hex digits for each byte: 32 bytes give 64 characters.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(ServeTest, AddressCarriesPortAndToken) {
  EXPECT_NE(port, 0);
  // The token sits in the fragment, which browsers do not send in the request, so the page itself
  // must read it and put it in the Authorization header.
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(port) + "/#token=" + server.token());
}

struct RefusedCase {
  std::string name;
  std::string method;
  std::string path;
  // Placeholders: {token}, {port}.
  httplib::Headers headers;
};

// Joins the running server of ServeTest with a table of parameters.
class ServeRefusal : public ServeTest, public ::testing::WithParamInterface<RefusedCase> {};

// Replaces the placeholders, which are needed because the token and port are unknown when the
// table is built. With port 4321, "localhost:{port}" becomes "localhost:4321". Each search starts
// again from the beginning, so a value must not contain its own key; hex digits and a decimal
// number cannot.
std::string fill(std::string text, const std::string& token, std::uint16_t port) {
  for (auto [key, value] :
       {std::pair<std::string, std::string>{"{token}", token}, {"{port}", std::to_string(port)}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST_P(ServeRefusal, AnswersBare403) {
  const auto& c = GetParam();
  httplib::Headers headers;
  for (const auto& [k, v] : c.headers) headers.emplace(k, fill(v, server.token(), port));
  auto cli = client();
  // Anything but GET is sent as a POST with a valid echo call, so a refusal is not due to the
  // body.
  auto res = c.method == "GET" ? cli.Get(c.path, headers)
                               : cli.Post(c.path, headers, R"({"cmd":"echo"})", "application/json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 403);
  // The empty body gives the caller no hint about which check failed.
  EXPECT_EQ(res->body, "");
}

const std::string kInvoke = "/__ipc/invoke";
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeRefusal,
    ::testing::Values(
        RefusedCase{"NoToken", "POST", kInvoke, {}},
        RefusedCase{
            "WrongToken", "POST", kInvoke, {{"Authorization", "Bearer " + std::string(64, '0')}}},
        RefusedCase{"TokenPrefix", "POST", kInvoke, {{"Authorization", "Bearer 0"}}},
        RefusedCase{"TokenWithoutScheme", "POST", kInvoke, {{"Authorization", "{token}"}}},
        RefusedCase{"TokenAndMore", "POST", kInvoke, {{"Authorization", "Bearer {token}0"}}},
        RefusedCase{"HostByName",
                    "POST",
                    kInvoke,
                    {{"Authorization", "Bearer {token}"}, {"Host", "localhost:{port}"}}},
        RefusedCase{"HostOtherPort",
                    "POST",
                    kInvoke,
                    {{"Authorization", "Bearer {token}"}, {"Host", "127.0.0.1:1"}}},
        RefusedCase{"HostWithoutPort", "GET", "/index.html", {{"Host", "127.0.0.1"}}},
        RefusedCase{"ForeignOrigin",
                    "POST",
                    kInvoke,
                    {{"Authorization", "Bearer {token}"}, {"Origin", "http://example.com"}}},
        RefusedCase{"NullOrigin",
                    "POST",
                    kInvoke,
                    {{"Authorization", "Bearer {token}"}, {"Origin", "null"}}},
        RefusedCase{"RebindingHost", "GET", "/", {{"Host", "attacker.example:{port}"}}},
        RefusedCase{"EventsNoToken", "GET", "/__ipc/events", {}},
        RefusedCase{"ReadyNoToken", "POST", "/__ipc/ready", {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServeTest, ServesInterfaceFilesWithoutTokenAndWithTheirHeaders) {
  auto cli = client();
  for (const std::string path : {"/", "/index.html", "/cahier-de-textes"}) {
    // The server's own address is the Origin that must be accepted.
    auto res = cli.Get(path, {{"Origin", "http://127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, "<h1>Brivel</h1>") << path;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kCsp) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
  }
  auto js = cli.Get("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, "run()");
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
  auto missing = cli.Get("/assets/missing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // Unlike /cahier-de-textes, an unknown path under /__ipc/ does not fall back to the main page.
  auto unknown = cli.Get("/__ipc/unknown", auth());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

struct InvokeCase {
  std::string name;
  std::string body;
  int status;
  json expected;  // the whole answer; a "<text>" error means any text
};

class ServeInvoke : public ServeTest, public ::testing::WithParamInterface<InvokeCase> {};

// Sends the body as it stands and compares the whole JSON answer, so an unexpected extra field
// fails the case.
TEST_P(ServeInvoke, AnswersOkOrError) {
  const auto& c = GetParam();
  auto res = call(c.body);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, c.status);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  json answer = json::parse(res->body);
  // Without an error field value() gives null, so successful answers take the exact comparison
  // below.
  if (c.expected.value("error", json()) == "<text>") {
    EXPECT_EQ(answer["ok"], false);
    ASSERT_TRUE(answer["error"].is_string()) << answer;
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
    // Just ok and error, with no result beside them.
    EXPECT_EQ(answer.size(), 2u);
  } else {
    EXPECT_EQ(answer, c.expected);
  }
}

// A call that is well formed but fails still answers 200, with ok false and the reason in error;
// 400 is kept for bodies that do not form a call. An error thrown as an object reaches the page as
// an object, not as text. Missing or null arguments arrive at the handler as an empty object,
// which is why echo returns {}.
INSTANTIATE_TEST_SUITE_P(
    Calls, ServeInvoke,
    ::testing::Values(
        InvokeCase{"Result",
                   R"({"cmd":"echo","args":{"payload":[1,"é"]}})",
                   200,
                   {{"ok", true}, {"result", {{"payload", {1, "é"}}}}}},
        InvokeCase{"NoArgs", R"({"cmd":"echo"})", 200, {{"ok", true}, {"result", json::object()}}},
        InvokeCase{"ActsAsMainWindow",
                   R"({"cmd":"whoami","args":null})",
                   200,
                   {{"ok", true}, {"result", "main"}}},
        InvokeCase{"HostFailureText",
                   R"({"cmd":"fail_text","args":{}})",
                   200,
                   {{"ok", false}, {"error", "fail_text: nothing to do"}}},
        InvokeCase{
            "DomainFailureObject",
            R"({"cmd":"fail_object","args":{}})",
            200,
            {{"ok", false}, {"error", {{"name", "SessionExpiredError"}, {"message", "expired"}}}}},
        InvokeCase{"UnknownCommand",
                   R"({"cmd":"nope","args":{}})",
                   200,
                   {{"ok", false}, {"error", "<text>"}}},
        InvokeCase{"RefusedForThisWindow",
                   R"({"cmd":"signin_only"})",
                   200,
                   {{"ok", false}, {"error", "<text>"}}},
        InvokeCase{"NotJson", "cmd=echo", 400, {{"ok", false}, {"error", "<text>"}}},
        InvokeCase{"NoCommand", R"({"args":{}})", 400, {{"ok", false}, {"error", "<text>"}}},
        InvokeCase{"ArgsNotObject",
                   R"({"cmd":"echo","args":[1]})",
                   400,
                   {{"ok", false}, {"error", "<text>"}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServeTest, StreamsEventsInOrder) {
  StreamReader stream(port, auth());
  // Waits for the stream to be open, so that the first event is not emitted before anyone listens.
  // A line starting with a colon is a comment in the event stream format, not an event.
  ASSERT_TRUE(stream.wait_for(": connected"));
  for (int i = 1; i <= 3; ++i) {
    auto res =
        call(json{{"cmd", "announce"}, {"args", {{"payload", {{"n", i}, {"t", "a\nb"}}}}}}.dump());
    ASSERT_TRUE(res);
  }
  ASSERT_TRUE(stream.wait_for(R"("n":3)"));
  const std::string text = stream.text();
  std::vector<json> events;
  // An event runs from "data: " to a blank line. The prefix is 6 characters long, so with at = 20
  // and end = 60 the JSON starts at 26 and is 34 characters long.
  for (std::size_t at = text.find("data: "); at != std::string::npos;
       at = text.find("data: ", at + 1)) {
    auto end = text.find("\n\n", at);
    events.push_back(json::parse(text.substr(at + 6, end - at - 6)));
  }
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i], (json{{"name", "note"}, {"payload", {{"n", i + 1}, {"t", "a\nb"}}}}));
  }
}

TEST_F(ServeTest, ReadyNoticeIsAnEventAndCallsTheHostOnce) {
  StreamReader stream(port, auth());
  ASSERT_TRUE(stream.wait_for(": connected"));
  int server_side = 0;
  // Separate from the host's callback: this one runs for every notice, so two posts give 2 here
  // and 1 in ready_calls.
  server.on_ready = [&] { ++server_side; };
  for (int i = 0; i < 2; ++i) {
    auto res = client().Post("/__ipc/ready", auth(), "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
  }
  // Can be compared as text because the JSON library writes object keys in sorted order, name
  // before payload.
  EXPECT_TRUE(stream.wait_for(R"(data: {"name":"window-ready","payload":{"window":"main"}})"));
  EXPECT_EQ(fake.ready_calls, 1);
  EXPECT_EQ(server_side, 2);
}

TEST_F(ServeTest, StopEndsOpenEventStreams) {
  StreamReader stream(port, auth());
  ASSERT_TRUE(stream.wait_for(": connected"));
  // TearDown stops the server again, so stopping twice has to work.
  server.stop();
  EXPECT_TRUE(stream.wait_ended());
}

// Open event streams hold no thread that command calls need: with many streams open, a call is
// still answered at once.
TEST_F(ServeTest, OpenEventStreamsDoNotHoldUpCalls) {
  // Held by pointer because a reader has a mutex and a thread that uses its address, so it cannot
  // be moved when the vector grows.
  std::vector<std::unique_ptr<StreamReader>> streams;
  for (int i = 0; i < 40; ++i) streams.push_back(std::make_unique<StreamReader>(port, auth()));
  for (auto& stream : streams) ASSERT_TRUE(stream->wait_for(": connected"));
  // If the open streams used up the server's threads, this call would run into the client's read
  // timeout and give no result.
  auto res = call(R"({"cmd":"echo","args":{"payload":1}})");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["result"]["payload"], 1);
}

// Streams are bounded, and the stream of a client that went away is released within seconds,
// not at the next keep-alive write.
TEST_F(ServeTest, StreamsAreBoundedAndADroppedOneIsReleasedWithinSeconds) {
  std::vector<std::unique_ptr<StreamReader>> streams;
  for (std::size_t i = 0; i < ServeServer::kMaxEventStreams; ++i) {
    streams.push_back(std::make_unique<StreamReader>(port, auth()));
  }
  for (auto& stream : streams) ASSERT_TRUE(stream->wait_for(": connected"));
  // Whether one more stream opens (it sends its first line at once); ends the request either way.
  auto one_more_opens = [&] {
    bool opened = false;
    // Returning false after the first bytes cancels the request, so a successful probe does not
    // keep the place it took. If no body arrives the receiver never runs and opened stays false.
    client().Get("/__ipc/events", auth(), [&](const char*, std::size_t) {
      opened = true;
      return false;
    });
    return opened;
  };
  EXPECT_FALSE(one_more_opens());

  streams.pop_back();  // the client closes its connection
  bool opened = false;
  // The server needs a moment to notice the closed connection, so the probe is repeated up to 50
  // times with 100 ms between tries, about five seconds of waiting in total.
  for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened = one_more_opens();
  }
  EXPECT_TRUE(opened);
}

// A stop that comes before the listener thread has begun serving, or just as it begins, must
// still end it: the thread joins instead of serving forever.
TEST(ServeStop, EndsAListenThatHasNotBegunOrHasJustBegun) {
  FakeHost fake;
  for (int round = 0; round < 50; ++round) {
    // Each round needs a fresh server that has not been stopped; the host is shared and outlives
    // them all.
    ServeServer server(fake.host);
    server.bind(0);
    // The future allows a wait with a time limit, which a plain join does not have, so a listener
    // that never ends is reported with its round.
    std::promise<bool> served;
    auto result = served.get_future();
    std::thread listener([&] { served.set_value(server.listen()); });
    if (round % 2 == 0) server.stop();  // most likely before listen() runs
    else {
      // Gives the listener a chance to run first, so odd rounds tend to stop the server just as it
      // starts serving.
      std::this_thread::yield();
      server.stop();
    }
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "round " << round;
    listener.join();
    // Being stopped counts as a normal end, even when the stop came before listen() was entered.
    EXPECT_TRUE(result.get());
  }
}

}  // namespace
}  // namespace brivel::platform
