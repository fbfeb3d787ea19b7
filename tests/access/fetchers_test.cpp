/*
 * Exercises the two fetchers and the cookie jar against real HTTP servers on the loopback
 * interface. The native fetcher is judged by the raw bytes that a canned server received, or by
 * how it treats a redirect. The cookie fetcher runs against shared routes that set cookies,
 * redirect and echo the request back, so the response text shows what was sent. Its jar lives as
 * long as the fetcher: tests reuse one fetcher to see cookies carried over, and create a new one
 * to start empty.
 */
#include "access/fetchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/ascii.hpp"
#include "net/loopback.hpp"
#include "net/raw_fetch.hpp"
#include "pronote/framing.hpp"

namespace {

using brivel::access::CookieJar;
using brivel::access::CookiePairs;
using brivel::access::createCookieFetcher;
using brivel::access::createNativeFetcher;
using brivel::net::Fetcher;
using brivel::net::FetchError;
using brivel::net::FetchRequest;
using brivel::net::FetchResponse;
using brivel::net::HeaderPairs;
using brivel::testing::CannedServer;
using brivel::testing::LoopbackServer;
using brivel::testing::run_sync;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

FetchResponse send(const Fetcher& fetcher, FetchRequest request) {
  return run_sync(fetcher(std::move(request)));
}

// Lowercased, so checks ignore the case of header names. The two extra characters keep the line
// break of the last header, which lets an expected line end in one wherever it stands.
std::string header_block(const std::string& raw) {
  return brivel::net::to_lower_ascii(raw.substr(0, raw.find("\r\n\r\n") + 2));
}

constexpr const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct UserAgentCase {
  HeaderPairs headers;
  std::string expected_start;  // first header lines after the request line
};

class NativeFetcherUserAgent : public ::testing::TestWithParam<UserAgentCase> {};

TEST_P(NativeFetcherUserAgent, DefaultMobileAgentComesFirstUnlessTheRequestHasOne) {
  CannedServer server(kOk);
  send(createNativeFetcher(), {.url = server.url("/"), .headers = GetParam().headers});
  const std::string block = header_block(server.requests().at(0));
  // The leading line break ties the match to the start of a header line.
  EXPECT_THAT(block, HasSubstr("\r\n" + GetParam().expected_start));
  EXPECT_EQ(block.find("user-agent"), block.rfind("user-agent")) << "exactly one user agent";
}

// A user agent in the request, in whatever case its name is written, replaces the default and
// keeps its place among the other headers.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeFetcherUserAgent,
    ::testing::Values(
        UserAgentCase{{},
                      "user-agent: " +
                          brivel::net::to_lower_ascii(brivel::pronote::kMobileUserAgent) + "\r\n"},
        UserAgentCase{
            {{"X-A", "1"}},
            "user-agent: " + brivel::net::to_lower_ascii(brivel::pronote::kMobileUserAgent) +
                "\r\nx-a: 1\r\n"},
        UserAgentCase{{{"X-A", "1"}, {"user-agent", "Mine/1"}}, "x-a: 1\r\nuser-agent: mine/1\r\n"},
        UserAgentCase{{{"USER-AGENT", "Mine/2"}}, "user-agent: mine/2\r\n"}));

TEST(NativeFetcher, SendsTheBodyOnlyForPost) {
  // The method is compared exactly: lowercase post goes out as a GET, and its body is dropped like
  // that of a GET.
  for (const std::string method : {"POST", "GET", "post"}) {
    CannedServer server(kOk);
    send(createNativeFetcher(), {.url = server.url("/"), .method = method, .content = "payload"});
    const std::string raw = server.requests().at(0);
    const bool post = method == "POST";
    EXPECT_EQ(raw.ends_with("\r\n\r\npayload"), post) << method;
    EXPECT_TRUE(raw.starts_with(post ? "POST " : "GET ")) << method;
  }
}

TEST(NativeFetcher, ManualRedirectReturnsTheRedirectItself) {
  LoopbackServer server;
  server.http().Get(
      "/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
  server.http().Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  server.start();
  // Without the manual setting the same address is followed to its target, as the second request
  // shows.
  const auto manual =
      send(createNativeFetcher(), {.url = server.url("/from"), .redirect = "manual"});
  EXPECT_EQ(manual.status, 302);
  EXPECT_EQ(manual.headers.get("Location"), "/to");
  const auto followed = send(createNativeFetcher(), {.url = server.url("/from")});
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.content, "arrived");
}

TEST(CookieJar, StoresTheNameValueOfEachSetCookie) {
  CookieJar jar(CookiePairs{{"keep", "0"}});
  // The text is split at the first equals sign, so a gets b=c, and attributes after the semicolon
  // are dropped. Spaces around name and value are trimmed. Lines without a name or without an
  // equals sign are ignored, while an empty value is kept. The new value of keep replaces the old
  // one in its original place.
  for (const char* line : {"a=b=c; Path=/", " spaced = v ; HttpOnly", "=nameless", "novalue",
                           "keep=1; Secure", "empty=", "z=last"}) {
    jar.store(line);
  }
  EXPECT_THAT(jar.entries(), ElementsAre(Pair("keep", "1"), Pair("a", "b=c"), Pair("spaced", "v"),
                                         Pair("empty", ""), Pair("z", "last")));
  EXPECT_EQ(jar.header(), "keep=1; a=b=c; spaced=v; empty=; z=last");
}

// The server side of a sign-in-like chain:
//   /hop/N       sets cookie hN=N and redirects to hop/N-1 (relative); /hop/0 answers "done"
//   /post-here   answers 302 to /echo (with a cookie)
//   /echo        answers "<method>|<cookie header>|<body>"
//   /no-location answers 301 without a location
class CookieFetcher : public brivel::testing::SharedServerTest<CookieFetcher> {
 public:
  static void routes(httplib::Server& http) {
    http.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("done " + req.get_header_value("Cookie"), "text/plain");
        return;
      }
      res.status = 302;
      res.set_header("Set-Cookie", "h" + std::to_string(n) + "=" + std::to_string(n) + "; Path=/");
      // A bare number, so the fetcher must resolve it against the current address: 2 received from
      // /hop/3 means /hop/2.
      res.set_header("Location", std::to_string(n - 1));
    });
    http.Post("/post-here", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Set-Cookie", "posted=yes");
      res.set_header("Location", "/echo");
    });
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + "|" + req.get_header_value("Cookie") + "|" + req.body,
                      "text/plain");
    };
    http.Get("/echo", echo);
    http.Post("/echo", echo);
    http.Get("/no-location", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_content("moved?", "text/plain");
    });
  }
};

TEST_F(CookieFetcher, KeepsEveryCookieOfARedirectChainAndSendsThemLater) {
  const Fetcher fetcher = createCookieFetcher();
  const FetchResponse last = send(fetcher, {.url = url("/hop/3")});
  EXPECT_EQ(last.status, 200);
  // The cookies appear in the order they were set, the first hop being h3. They come from the
  // intermediate answers, which the caller never sees.
  EXPECT_EQ(last.content, "done h3=3; h2=2; h1=1");
  const FetchResponse later = send(fetcher, {.url = url("/echo")});
  EXPECT_EQ(later.content, "GET|h3=3; h2=2; h1=1|");
}

TEST_F(CookieFetcher, FollowsTenRedirectsAndRefusesAnEleventh) {
  // Starting at /hop/10 takes exactly ten redirects to reach /hop/0, and starting at /hop/11 takes
  // one more.
  EXPECT_EQ(send(createCookieFetcher(), {.url = url("/hop/10")}).status, 200);
  try {
    send(createCookieFetcher(), {.url = url("/hop/11")});
    // Without this the test would pass when nothing is thrown.
    ADD_FAILURE() << "an 11th redirect was followed";
  } catch (const FetchError& e) {
    EXPECT_STREQ(e.what(), "Too many redirects");
  }
}

TEST_F(CookieFetcher, JarCookiesReplaceTheRequestsOwnCookieHeader) {
  const Fetcher fetcher = createCookieFetcher();
  const FetchRequest own{.url = url("/echo"), .headers = {{"cookie", "mine=1"}}};
  // Empty jar: the request's own header goes out.
  EXPECT_EQ(send(fetcher, own).content, "GET|mine=1|");
  send(fetcher, {.url = url("/hop/1")});
  // The hop left h1 in the jar, and the request's own cookie is now replaced, not merged, even
  // though its header name is in lowercase.
  EXPECT_EQ(send(fetcher, own).content, "GET|h1=1|");
}

TEST_F(CookieFetcher, PostAnsweredWithARedirectContinuesAsGetWithoutBody) {
  const FetchResponse r = send(createCookieFetcher({{"pre", "set"}}),
                               {.url = url("/post-here"), .method = "POST", .content = "secret"});
  // The echo shows the switch to GET, an empty body after the last bar, and the cookie given at
  // creation ahead of the one set by the redirect.
  EXPECT_EQ(r.content, "GET|pre=set; posted=yes|");
}

TEST_F(CookieFetcher, RedirectWithoutLocationComesBackAsItCame) {
  const FetchResponse r = send(createCookieFetcher(), {.url = url("/no-location")});
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.content, "moved?");
}

TEST(CookieFetcherFailures, TransportFailuresReachTheCallerUnchanged) {
  // Nothing listens on this port, so the connection itself fails and there is no HTTP answer to
  // read.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(brivel::testing::unused_port()) + "/";
  try {
    send(createCookieFetcher(), {.url = refused});
    ADD_FAILURE() << "no failure";
  } catch (const FetchError& e) {
    EXPECT_EQ(std::string(e.what()), "error sending request for url (" + refused + ")");
  }
}

}  // namespace
