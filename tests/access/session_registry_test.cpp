/*
 * Drives a registry that files signed-in sessions under profile keys, with at most one entry
 * active and caches that belong to the entry. Registering, adopting, activating and removing
 * entries decide which key is active. A session that is replaced or removed must also stop its
 * presence pings, which the tests read from its presence member.
 */
#include "access/session_registry.hpp"

#include <gtest/gtest.h>

#include "pronote/discussions.hpp"
#include "pronote/presence.hpp"

namespace brivel::access {
namespace {

class SessionRegistryTest : public ::testing::Test {
 protected:
  // A session whose presence pings run (they never fire within a test: the interval is long).
  std::shared_ptr<pronote::SessionHandle> pinging(const std::string& name) {
    auto s = pronote::createSessionHandle(io.get_executor(), nullptr);
    s->user = pronote::UserParameters{};
    // The entry takes its userName from here when registerSession is given no name, as the "New"
    // check shows.
    s->user->name = name;
    pronote::startPresenceInterval(s);
    return s;
  }
  // Returns the message of a RegistryError, or an empty string when nothing is thrown; other
  // exceptions pass through and fail the test.
  std::string failureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const RegistryError& e) {
      return e.what();
    }
    return "";
  }

  // Declared before the registry so that it is destroyed after it: the sessions' timers belong to
  // this context.
  asio::io_context io;
  SessionRegistry registry;
};

TEST_F(SessionRegistryTest, EmptyRegistryHasNoActiveSession) {
  EXPECT_EQ(failureOf([&] { registry.getActiveSession(); }), "Pas de session Pronote active");
  EXPECT_EQ(failureOf([&] { registry.setActiveProfile("p1"); }),
            "Pas de session pour le profil p1");
  EXPECT_FALSE(registry.hasSession());
  EXPECT_FALSE(registry.hasAnySession());
  // Caches without an active entry are fresh and not kept.
  registry.activeGradeCache()->classes.push_back({"1", 1, "A"});
  EXPECT_TRUE(registry.activeGradeCache()->classes.empty());
}

TEST_F(SessionRegistryTest, ReplacingAnEntryStopsTheOldSessionPings) {
  auto first = pinging("Old");
  auto second = pinging("New");
  registry.registerSession(first, std::nullopt, std::nullopt, "p1");
  registry.activeGradeCache()->classes.push_back({"1", 1, "A"});
  ASSERT_TRUE(first->presence);

  registry.registerSession(second, std::nullopt, std::nullopt, "p1");
  EXPECT_FALSE(first->presence);
  EXPECT_TRUE(second->presence);
  EXPECT_EQ(registry.getActiveSession(), second);
  EXPECT_EQ(registry.entry("p1")->userName, "New");
  EXPECT_TRUE(registry.activeGradeCache()->classes.empty());  // fresh caches with the new session
}

TEST_F(SessionRegistryTest, SecondSignInWaitsUnderDefaultUntilAdopted) {
  auto a = pinging("A");
  auto b = pinging("B");
  registry.registerSession(a, std::nullopt, std::nullopt, "p1");
  // Without a key the session is filed under the default entry and does not take over from p1.
  registry.registerSession(b);  // not yet a profile
  EXPECT_EQ(registry.activeKey(), "p1");
  // Adoption only gives the waiting entry its profile key; making it active takes the separate
  // setActiveProfile call.
  registry.adoptDefaultEntry("p2");
  EXPECT_EQ(registry.activeKey(), "p1");
  EXPECT_TRUE(registry.hasSession(std::string("p2")));
  EXPECT_FALSE(registry.hasSession(std::string(kDefaultEntryKey)));
  registry.setActiveProfile("p2");
  EXPECT_EQ(registry.getActiveSession(), b);
}

TEST_F(SessionRegistryTest, RemovingTheActiveEntryActivatesTheOldestRemaining) {
  auto a = pinging("A"), b = pinging("B"), c = pinging("C");
  registry.registerSession(a, std::nullopt, std::nullopt, "p1");
  registry.registerSession(b, std::nullopt, std::nullopt, "p2");
  registry.registerSession(c, std::nullopt, std::nullopt, "p3");
  ASSERT_EQ(registry.activeKey(), "p3");

  // Both p1 and p2 remain, and p1 takes over because it was registered first.
  registry.removeSession("p3");
  EXPECT_FALSE(c->presence);
  EXPECT_EQ(registry.activeKey(), "p1");

  registry.removeSession("p2");  // not active: the active key stays
  EXPECT_EQ(registry.activeKey(), "p1");

  // Clearing must stop the pings of sessions still held, not just forget their entries.
  registry.clearSessions();
  EXPECT_FALSE(a->presence);
  EXPECT_FALSE(registry.hasAnySession());
  EXPECT_FALSE(registry.activeKey());
}

}  // namespace
}  // namespace brivel::access
