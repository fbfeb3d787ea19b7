/*
 * Tests raw_fetch end to end against servers on 127.0.0.1. The RawFetch suites share one httplib
 * server whose routes redirect, echo or send odd encodings, while the wire, answer and failure
 * tests start a CannedServer to see the exact request bytes or to send answers httplib would not.
 * fetch runs one request to completion and failure_of reduces a FetchError to its text, so most
 * tests compare a response or a message. Transfer limits are shared state, which ShortLimits
 * changes for the length of one test.
 */
#include "net/raw_fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "net/ascii.hpp"
#include "net/loopback.hpp"
#include "net/self_signed.hpp"

namespace {

using brivel::net::FetchError;
using brivel::net::HeaderPairs;
using brivel::net::raw_fetch;
using brivel::net::RawFetchRequest;
using brivel::net::RawFetchResponse;
using brivel::testing::CannedServer;
using brivel::testing::LoopbackServer;
using brivel::testing::run_sync;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// Blocks until the coroutine has finished on an io_context of its own, and rethrows whatever it
// threw.
RawFetchResponse fetch(RawFetchRequest request) {
  return run_sync(raw_fetch(std::move(request)));
}

// Only FetchError becomes text; another exception type escapes and fails the calling test.
std::string failure_of(RawFetchRequest request) {
  try {
    fetch(std::move(request));
  } catch (const FetchError& e) {
    return e.what();
  }
  return "(no failure)";
}

// One server for the whole suite:
//   /hop/N        redirects to /hop/N-1 (relative location); /hop/0 answers 200 "end"
//   /redirect/C   answers status C with location /echo
//   /echo         answers "<method> <body>"
//   /status/C     answers status C
//   /latin1/K     answers the ISO-8859-1 bytes of "café", with a content type chosen by K
//   /bom          answers a UTF-8 BOM + "é" labelled iso-8859-1
//   /cookies      302 to /hop/0 with two set-cookie lines
class RawFetch : public brivel::testing::SharedServerTest<RawFetch> {
 public:
  static void routes(httplib::Server& http) {
    const auto hop = [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("end", "text/plain");
      } else {
        res.status = 302;
        // A bare number resolves against the directory of the current path: from /hop/3 the
        // location "2" leads to /hop/2.
        res.set_header("Location", std::to_string(n - 1));
      }
    };
    http.Get(R"(/hop/(\d+))", hop);
    http.Post(R"(/hop/(\d+))", hop);
    const auto redirect = [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/echo");
    };
    http.Get(R"(/redirect/(\d+))", redirect);
    http.Post(R"(/redirect/(\d+))", redirect);
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.body, "text/plain");
    };
    http.Get("/echo", echo);
    http.Post("/echo", echo);
    http.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    http.Get(R"(/latin1/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
      // The body is assigned directly because set_content would also set a content type, and the
      // "none" path needs an answer without one.
      res.body = "caf\xE9";
      const std::map<std::string, std::string> types = {
          {"charset", "text/html; charset=iso-8859-1"},
          {"plain", "text/html"},
          {"unknown", "text/html; charset=klingon"}};
      // A key that is not in the map, such as "none", leaves the answer without a Content-Type.
      if (const auto it = types.find(req.matches[1]); it != types.end()) {
        res.set_header("Content-Type", it->second);
      }
    });
    http.Get("/bom", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", "text/html; charset=iso-8859-1");
    });
    http.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/hop/0");
      res.set_header("Set-Cookie", "first=1; Path=/");
      // In httplib set_header adds a line and does not replace an earlier one, so both cookies go
      // out separately.
      res.set_header("Set-Cookie", "second=2");
    });
  }
};

// One redirect chain and its limit; an empty limit stands for the default of 10.
struct RedirectCase {
  std::optional<std::uint32_t> limit;
  int chain;  // redirects before the final answer
  bool follows;
};

class RawFetchRedirects : public RawFetch, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RawFetchRedirects, FollowsUpToTheLimitAndFailsPastIt) {
  const RedirectCase c = GetParam();
  RawFetchRequest request{.url = url("/hop/" + std::to_string(c.chain))};
  request.maxRedirections = c.limit;
  if (c.follows) {
    const RawFetchResponse response = fetch(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "end");
  } else {
    // The address is the one whose redirect went past the limit.
    const int last = c.chain - int(c.limit.value_or(10));
    // With the default limit and a chain of 11, ten redirects lead from /hop/11 to /hop/1. The
    // redirect that /hop/1 answers is the eleventh, so last is 11 - 10 = 1 and the message names
    // /hop/1, not the address first asked for.
    EXPECT_EQ(failure_of(request),
              "error following redirect for url (" + url("/hop/" + std::to_string(last)) + ")");
  }
}

// The default and the limit of 3 are tried exactly at the limit and one past it, where an
// off-by-one error would show.
INSTANTIATE_TEST_SUITE_P(Limits, RawFetchRedirects,
                         ::testing::Values(RedirectCase{std::nullopt, 10, true},
                                           RedirectCase{std::nullopt, 11, false},
                                           RedirectCase{3u, 3, true}, RedirectCase{3u, 4, false},
                                           RedirectCase{1u, 2, false}));

TEST_F(RawFetch, NoRedirectionReturnsThe302WithLocationAndEveryCookieLine) {
  // A limit of 0 hands the redirect itself back as the result, whereas a limit of 1 or more makes
  // one redirect too many a failure.
  const RawFetchResponse response = fetch({.url = url("/cookies"), .maxRedirections = 0u});
  EXPECT_EQ(response.status, 302);
  const HeaderPairs& h = response.headers;
  EXPECT_THAT(h, ::testing::Contains(Pair("location", "/hop/0")));
  HeaderPairs cookies;
  // The server adds headers of its own, so the cookie lines are picked out first; copy_if keeps
  // their order.
  std::copy_if(h.begin(), h.end(), std::back_inserter(cookies),
               [](const auto& p) { return p.first == "set-cookie"; });
  EXPECT_THAT(cookies,
              ElementsAre(Pair("set-cookie", "first=1; Path=/"), Pair("set-cookie", "second=2")));
}

TEST_F(RawFetch, FollowedRedirectsKeepOnlyTheFinalAnswersHeaders) {
  const RawFetchResponse response = fetch({.url = url("/cookies")});
  EXPECT_EQ(response.status, 200);
  // /hop/0 sets neither header, so finding one here would mean the 302 answer had leaked into the
  // result.
  for (const auto& [name, value] : response.headers) {
    EXPECT_NE(name, "set-cookie");
    EXPECT_NE(name, "location");
  }
}

// expected_echo is what /echo sends back: the method, a space and the body. "GET " with nothing
// after the space therefore shows that the payload was dropped along with the POST.
struct RewriteCase {
  int status;
  std::string expected_echo;
};

class RawFetchRedirectMethod : public RawFetch,
                               public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RawFetchRedirectMethod, PostBecomesGetOnlyFor301To303) {
  const RawFetchResponse response =
      fetch({.url = url("/redirect/" + std::to_string(GetParam().status)),
             .method = "POST",
             .body = "payload"});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, GetParam().expected_echo);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RawFetchRedirectMethod,
                         ::testing::Values(RewriteCase{301, "GET "}, RewriteCase{302, "GET "},
                                           RewriteCase{303, "GET "},
                                           RewriteCase{307, "POST payload"},
                                           RewriteCase{308, "POST payload"}));

TEST_F(RawFetch, ErrorStatusesAreOrdinaryResults) {
  for (int status : {404, 500}) {
    const RawFetchResponse response = fetch({.url = url("/status/" + std::to_string(status))});
    // Reaching this line already shows that a 404 or 500 did not throw; its body is delivered like
    // that of a 200.
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, "status body");
  }
}

struct DecodeCase {
  std::string path;
  std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the path for a parameter
// instead of its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.path;
}

class RawFetchDecoding : public RawFetch, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(RawFetchDecoding, BodyFollowsCharsetAndByteOrderMark) {
  EXPECT_EQ(fetch({.url = url(GetParam().path)}).body, GetParam().expected);
}

// The single byte E9 is "é" in ISO-8859-1 and becomes C3 A9 when that charset is declared. With no
// charset, no content type or an unknown charset the body is read as UTF-8, where a lone E9 is
// invalid and turns into U+FFFD, the bytes EF BF BD. For /bom the byte order mark outranks the
// label: the text stays UTF-8 and the mark itself is removed.
INSTANTIATE_TEST_SUITE_P(Bodies, RawFetchDecoding,
                         ::testing::Values(DecodeCase{"/latin1/charset", "caf\xC3\xA9"},
                                           DecodeCase{"/latin1/plain", "caf\xEF\xBF\xBD"},
                                           DecodeCase{"/latin1/none", "caf\xEF\xBF\xBD"},
                                           DecodeCase{"/latin1/unknown", "caf\xEF\xBF\xBD"},
                                           DecodeCase{"/bom", "\xC3\xA9t\xC3\xA9"}));

// Wire-level checks need the raw request, so they use a canned answer.
constexpr const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

std::string request_line(const std::string& raw) {
  return raw.substr(0, raw.find("\r\n"));
}

// The length runs from the first CRLF to the blank line, and the start is two bytes later, so the
// result ends with the CRLF of the last header. A search for "name: value\r\n" therefore works for
// the last line too. The request must contain a complete head.
std::string header_block(const std::string& raw) {
  return raw.substr(raw.find("\r\n") + 2, raw.find("\r\n\r\n") - raw.find("\r\n"));
}

// CannedServer reads just as many body bytes as Content-Length announces, so a body sent without
// that header may not show up here.
std::string body_of(const std::string& raw) {
  return raw.substr(raw.find("\r\n\r\n") + 4);
}

// verb is the method expected on the wire, which may differ from the one given.
struct MethodCase {
  std::optional<std::string> method;
  std::optional<std::string> body;
  std::string verb;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.method.value_or("(none)") << " with body " << c.body.value_or("(none)");
}

class RawFetchMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(RawFetchMethod, OnlyExactPostIsPostAndAGivenBodyIsAlwaysSent) {
  CannedServer server(kOk);
  const MethodCase c = GetParam();
  fetch({.url = server.url("/m"), .method = c.method, .body = c.body});
  // CannedServer stores a request before it writes the answer, so once fetch has returned the
  // request is sure to be in the list.
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string raw = server.requests()[0];
  EXPECT_EQ(request_line(raw), c.verb + " /m HTTP/1.1");
  EXPECT_EQ(body_of(raw), c.body.value_or(""));
  if (c.body)
    EXPECT_THAT(header_block(raw), HasSubstr("Content-Length: " + std::to_string(c.body->size())));
  // libcurl's own form content type must not sneak in.
  EXPECT_THAT(header_block(raw), ::testing::Not(HasSubstr("application/x-www-form-urlencoded")));
}

// The match is case-sensitive: "post" goes out as GET, and so do PUT and HEAD. A body does not
// change the verb, so PUT with "put body" becomes a GET that carries those 8 bytes.
INSTANTIATE_TEST_SUITE_P(Methods, RawFetchMethod,
                         ::testing::Values(MethodCase{"POST", "a=1", "POST"},
                                           MethodCase{"POST", std::nullopt, "POST"},
                                           MethodCase{"post", std::nullopt, "GET"},
                                           MethodCase{"PUT", std::nullopt, "GET"},
                                           MethodCase{"HEAD", std::nullopt, "GET"},
                                           MethodCase{std::nullopt, std::nullopt, "GET"},
                                           MethodCase{"GET", "{\"x\":1}", "GET"},
                                           MethodCase{"PUT", "put body", "GET"}));

TEST(RawFetchWire, HeadersGoOutInOrderInLowerCaseWithoutUserAgent) {
  CannedServer server(kOk);
  fetch({.url = server.url("/h"),
         .headers = HeaderPairs{{"X-Second", "2"}, {"X-First", "1"}, {"X-Second", "again"}}});
  const std::string block = header_block(server.requests().at(0));
  // One search string spans all three lines, so it checks their order and that the repeated
  // x-second is neither merged nor moved next to the first.
  EXPECT_THAT(block, HasSubstr("x-second: 2\r\nx-first: 1\r\nx-second: again\r\n"));
  EXPECT_THAT(block, HasSubstr("accept: */*\r\n"));
  // Lower-casing the block first lets the two absence checks catch any spelling of the names.
  const std::string lower = brivel::net::to_lower_ascii(block);
  EXPECT_THAT(lower, ::testing::Not(HasSubstr("user-agent")));
  EXPECT_THAT(lower, ::testing::Not(HasSubstr("accept-encoding")));
}

TEST(RawFetchWire, CallersAcceptReplacesTheDefault) {
  CannedServer server(kOk);
  fetch({.url = server.url("/h"), .headers = HeaderPairs{{"Accept", "text/html"}}});
  const std::string block = header_block(server.requests().at(0));
  EXPECT_THAT(block, HasSubstr("accept: text/html\r\n"));
  EXPECT_THAT(block, ::testing::Not(HasSubstr("*/*")));
}

TEST(RawFetchWire, EveryCallOpensItsOwnConnection) {
  // Unlike kOk this answer has no Connection: close, so under HTTP/1.1 the client could take the
  // connection as reusable; opening a new one has to be its own choice.
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  fetch({.url = server.url("/a")});
  fetch({.url = server.url("/b")});
  // The canned server serves one request per connection; a reused connection would hang.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(header_block(server.requests().at(0)), ::testing::Not(HasSubstr("keep-alive")));
}

TEST(RawFetchAnswer, HeaderLinesAreGroupedByNameAndCleaned) {
  CannedServer server(
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: a=1\r\n"
      "X-Name: caf\xC3\xA9\r\n"
      "Content-Length: 2\r\n"
      "SET-COOKIE: b=2\r\n"
      "X-Tab: one\ttwo\r\n"
      "\r\nok");
  const RawFetchResponse response = fetch({.url = server.url("/")});
  // The second cookie line came after Content-Length but is listed beside the first, since names
  // group at their first appearance. The non-ASCII value of X-Name is emptied while its name
  // stays, and a tab inside a value is kept.
  EXPECT_THAT(response.headers,
              ElementsAre(Pair("set-cookie", "a=1"), Pair("set-cookie", "b=2"), Pair("x-name", ""),
                          Pair("content-length", "2"), Pair("x-tab", "one\ttwo")));
  EXPECT_EQ(response.body, "ok");
}

TEST(RawFetchFailures, EachFailureHasItsKindAndAddress) {
  CannedServer closes("");
  // Announces 100 bytes but sends 11 before closing, so the head is complete and the failure falls
  // in the body.
  CannedServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  // The certificate is self-signed, so the https call must fail as a sending error and never
  // deliver the handler's "secret".
  LoopbackServer tls(brivel::testing::make_self_signed_server());
  tls.http().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  tls.start();
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(brivel::testing::unused_port()) + "/";

  // The text tells the stage that failed. Addresses that do not parse give a bare "builder error",
  // while the ftp one parses and is named. The two bad header cases use the refused port on
  // purpose: getting a builder error instead of a sending error shows that headers are checked
  // before any connection is made.
  const std::vector<std::pair<RawFetchRequest, std::string>> cases = {
      {{.url = "not a url"}, "builder error"},
      {{.url = "http://"}, "builder error"},
      {{.url = "ftp://127.0.0.1/file"}, "builder error for url (ftp://127.0.0.1/file)"},
      {{.url = refused, .headers = HeaderPairs{{"Bad Name", "v"}}},
       "builder error for url (" + refused + ")"},
      {{.url = refused, .headers = HeaderPairs{{"x-split", "a\r\nInjected: 1"}}},
       "builder error for url (" + refused + ")"},
      {{.url = refused}, "error sending request for url (" + refused + ")"},
      {{.url = closes.url("/")}, "error sending request for url (" + closes.url("/") + ")"},
      {{.url = tls.url("/", "https")},
       "error sending request for url (" + tls.url("/", "https") + ")"},
      {{.url = truncated.url("/t")},
       "error decoding response body for url (" + truncated.url("/t") + ")"},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(failure_of(request), expected) << request.url;
  }
}

// Limits shortened for one test and restored afterwards.
class ShortLimits {
 public:
  // saved_ copies the current limits before the body overwrites them through the reference
  // transfer_limits() returns.
  explicit ShortLimits(brivel::net::TransferLimits limits) : saved_(brivel::net::transfer_limits()) {
    brivel::net::transfer_limits() = limits;
  }
  // Runs on every way out of the scope, including a thrown exception, so later tests see the
  // earlier limits again.
  ~ShortLimits() { brivel::net::transfer_limits() = saved_; }

 private:
  brivel::net::TransferLimits saved_;
};

// A peer that stops sending, before the answer or in the middle of its body, ends the call with
// the usual failure texts instead of holding it (and the session queue behind it) for ever.
TEST(RawFetchFailures, AStalledPeerEndsTheCall) {
  // Fields not named here take the defaults of TransferLimits. One second is enough, as both
  // servers go silent at once.
  ShortLimits limits({.stall_seconds = 1});
  CannedServer silent("", true);
  CannedServer mid_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", true);
  EXPECT_EQ(failure_of({.url = silent.url("/s")}),
            "error sending request for url (" + silent.url("/s") + ")");
  // The head has arrived with 4 of 100 body bytes, so the same stall now counts as a decoding
  // failure and not a sending one.
  EXPECT_EQ(failure_of({.url = mid_body.url("/m")}),
            "error decoding response body for url (" + mid_body.url("/m") + ")");
}

TEST(RawFetchFailures, ABodyPastTheBoundIsRefusedByName) {
  ShortLimits limits({.max_body_bytes = 1000});
  // The bound is inclusive: a body of exactly 1000 bytes passes and one of 1001 is refused.
  CannedServer fits("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'));
  CannedServer too_large("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n" +
                         std::string(1001, 'a'));
  EXPECT_EQ(fetch({.url = fits.url("/")}).body.size(), 1000u);
  EXPECT_THROW(fetch({.url = too_large.url("/")}), brivel::net::AnswerTooLargeError);
  // failure_of catches FetchError alone, so this also requires AnswerTooLargeError to derive from
  // it.
  EXPECT_EQ(failure_of({.url = too_large.url("/")}),
            "answer body over 1000 bytes for url (" + too_large.url("/") + ")");
}

TEST_F(RawFetch, ASlowAnswerDoesNotHoldUpALaterCall) {
  LoopbackServer slow_server;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> waited_out{false};
  slow_server.http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Bounded only so that a regression fails instead of hanging the suite.
    if (released.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Set on a server thread and read by the test, hence atomic. It stays false unless 20
      // seconds pass without a release.
      waited_out = true;
    }
    res.set_content("slow", "text/plain");
  });
  slow_server.start();

  // Both coroutines run on this one context and thread, so order needs no lock. A raw_fetch that
  // blocked the thread would keep the second call from starting until the slow handler gave up.
  asio::io_context io;
  std::string order;
  auto slow = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        RawFetchRequest request{.url = slow_server.url("/slow")};
        const auto r = co_await raw_fetch(std::move(request));
        order += r.body + ";";
      },
      asio::use_future);
  auto fast = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        RawFetchRequest request{.url = url("/echo")};
        co_await raw_fetch(std::move(request));
        order += "fast;";
        // The slow handler can answer only after this, and "fast;" is already appended by then, so
        // the expected order does not depend on timing.
        release.set_value();
      },
      asio::use_future);
  io.run();
  // get() rethrows an exception that ended the coroutine, which io.run() alone would not show.
  slow.get();
  fast.get();
  EXPECT_EQ(order, "fast;slow;");
  EXPECT_FALSE(waited_out);
}

TEST(RawFetchJson, ArgumentsAndResultHaveTheCommandShape) {
  using json = nlohmann::json;
  const auto request =
      json::parse(
          R"({"url":"http://h/","method":"POST","headers":[["a","1"],["a","2"]],"body":"b",)"
          R"("maxRedirections":0,"extra":true})")
          .get<RawFetchRequest>();
  EXPECT_EQ(request.url, "http://h/");
  EXPECT_EQ(request.method, "POST");
  EXPECT_THAT(*request.headers, ElementsAre(Pair("a", "1"), Pair("a", "2")));
  EXPECT_EQ(request.body, "b");
  EXPECT_EQ(request.maxRedirections, 0u);

  // An explicit null reads the same as a missing key, leaving each optional empty.
  const auto nulls =
      json::parse(R"({"url":"u","method":null,"headers":null,"body":null,"maxRedirections":null})")
          .get<RawFetchRequest>();
  EXPECT_FALSE(nulls.method || nulls.headers || nulls.body || nulls.maxRedirections);
  EXPECT_THROW(json::parse(R"({"url":"u","headers":[["only-name"]]})").get<RawFetchRequest>(),
               std::exception);

  // The headers become an array of pairs, not an object, so a repeated name such as set-cookie can
  // appear more than once.
  const json answer = RawFetchResponse{302, {{"location", "/x"}}, "body"};
  EXPECT_EQ(answer, json::parse(R"({"status":302,"headers":[["location","/x"]],"body":"body"})"));
}

}  // namespace
