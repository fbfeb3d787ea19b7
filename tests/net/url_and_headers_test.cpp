/*
 * Pins how addresses are normalized and resolved, and how a header list answers lookups. An
 * address that cannot be made absolute gives an empty optional, so callers must test the result
 * before using it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/fetcher.hpp"
#include "net/url.hpp"

namespace {

using brivel::net::HeaderList;
using brivel::net::normalize_url;
using brivel::net::resolve_url;
using ::testing::ElementsAre;

TEST(Url, NormalizesAbsoluteAddressesAndRefusesTheRest) {
  EXPECT_EQ(normalize_url("HTTP://Example.COM"), "http://example.com/");
  EXPECT_EQ(normalize_url("https://h:8443/a/../b?q=1"), "https://h:8443/b?q=1");
  EXPECT_EQ(normalize_url("not a url"), std::nullopt);
  EXPECT_EQ(normalize_url("/relative/path"), std::nullopt);
  EXPECT_EQ(normalize_url("http://"), std::nullopt);
}

TEST(Url, ResolvesLocationsAgainstTheCurrentAddress) {
  const std::string base = "https://school.example/pronote/eleve.html?fd=1";
  EXPECT_EQ(resolve_url(base, "mobile.eleve.html"),
            "https://school.example/pronote/mobile.eleve.html");
  EXPECT_EQ(resolve_url(base, "/cas/login"), "https://school.example/cas/login");
  // A reference with only a query keeps the whole path and replaces the old query.
  EXPECT_EQ(resolve_url(base, "?fd=2"), "https://school.example/pronote/eleve.html?fd=2");
  EXPECT_EQ(resolve_url(base, "//ent.example/x"), "https://ent.example/x");
  EXPECT_EQ(resolve_url(base, "http://other/"), "http://other/");
}

TEST(HeaderList, LooksNamesUpWithoutCase) {
  const HeaderList list({{"set-cookie", "a=1"},
                         {"vary", "accept"},
                         {"Set-Cookie", "b=2; Path=/"},
                         {"VARY", "origin"}});
  // Repeated names are joined with a comma in list order.
  EXPECT_EQ(list.get("Vary"), "accept, origin");
  EXPECT_EQ(list.get("SET-COOKIE"), "a=1, b=2; Path=/");
  EXPECT_EQ(list.get("location"), std::nullopt);
  // Cookies also need to be available unjoined, since a cookie's Expires date may itself contain a
  // comma.
  EXPECT_THAT(list.getSetCookie(), ElementsAre("a=1", "b=2; Path=/"));
  EXPECT_TRUE(HeaderList().getSetCookie().empty());
}

}  // namespace
