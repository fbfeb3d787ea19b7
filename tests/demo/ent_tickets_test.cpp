// The ENT tickets the demo portal hands out: each opens one session, expires, and only the latest
// ones are kept however many teachers give up on the way back from the portal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "demo/core.hpp"

namespace brivel::demo {
namespace {

using Clock = std::chrono::steady_clock;

class EntTickets : public ::testing::Test {
 protected:
  EntTickets() : core(options_with(now), nullptr), ent(*core.find_mount("/ent/pronote")) {}

  static InstanceOptions options_with(std::shared_ptr<Clock::time_point> now) {
    InstanceOptions options;
    options.clock = [now] { return *now; };
    return options;
  }

  // The portal's answer to a teacher who signs in: the ticket in the address it sends back to.
  std::string ticket() {
    HttpReply reply = core.ent_login_submit({{"username", "demo"},
                                             {"password", "demo"},
                                             {"service", kOrigin + "/ent/pronote/professeur.html"}},
                                            kOrigin);
    EXPECT_EQ(reply.status, 302);
    return reply.location.substr(reply.location.find("identifiant=") + 12);
  }
  // Whether the teacher page opens an ENT session for the ticket (else it sends to the portal).
  bool opens_session(const std::string& ticket) {
    return core.teacher_page(ent, "professeur.html", {{"identifiant", ticket}}, "", kOrigin)
               .status == 200;
  }

  inline static const std::string kOrigin = "http://127.0.0.1:1";
  std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>(Clock::now());
  DemoCore core;
  const VariantMount& ent;
};

TEST_F(EntTickets, ATicketOpensOneSessionOnly) {
  const std::string first = ticket();
  EXPECT_TRUE(opens_session(first));
  EXPECT_FALSE(opens_session(first));
  EXPECT_EQ(core.pending_ent_tickets(), 0u);
}

TEST_F(EntTickets, AbandonedTicketsAreCappedOldestFirst) {
  const std::string oldest = ticket();
  std::string latest;
  for (int i = 0; i < 400; ++i) {
    *now += std::chrono::milliseconds(10);
    latest = ticket();
  }
  EXPECT_EQ(core.pending_ent_tickets(), 256u);
  EXPECT_FALSE(opens_session(oldest));
  EXPECT_TRUE(opens_session(latest));
}

TEST_F(EntTickets, TicketsExpireAfterAFewMinutes) {
  const std::string stale = ticket();
  *now += std::chrono::minutes(4);
  const std::string fresh = ticket();
  *now += std::chrono::minutes(2);
  EXPECT_EQ(core.pending_ent_tickets(), 1u);
  EXPECT_FALSE(opens_session(stale));
  EXPECT_TRUE(opens_session(fresh));
}

}  // namespace
}  // namespace brivel::demo
