// The instance variants (version, compression, encryption) and the demo ENT portal.
#include <gtest/gtest.h>
#include <httplib.h>

#include "demo/instance.hpp"
#include "pronote/crypto.hpp"
#include "pronote/errors.hpp"
#include "wire_client.hpp"

namespace brivel::demo {
namespace {

using json = nlohmann::json;
using testing::shared_demo_instance;
using testing::WireClient;

class VariantSignIn : public ::testing::TestWithParam<VariantMount> {};

TEST_P(VariantSignIn, PageAnnouncesTheFramingAndTheSessionWorks) {
  const VariantMount& mount = GetParam();
  WireClient client(shared_demo_instance(), mount.prefix);
  auto result = client.open_and_sign_in("demo", "demo");
  // open set both flags from the page before any function call. They hold what is skipped, hence
  // the negation of the variant's settings.
  EXPECT_EQ(client.info.skipEncryption, !mount.variant.encryption);
  EXPECT_EQ(client.info.skipCompression, !mount.variant.compression);
  ASSERT_TRUE(result.challenge_solved);
  ASSERT_TRUE(result.authentication.contains("cle"));

  // Versions below 2024.3.9 use the older member name and still answer Presence. 2024.2.6, for
  // example, counts as older because its second number is smaller.
  const bool older = mount.variant.version < Version{2024, 3, 9};
  EXPECT_EQ(client.names.data, older ? "donnees" : "data");
  EXPECT_TRUE(client.call_data("ParametresUtilisateur").contains("ressource"));
  if (older) {
    EXPECT_NO_THROW(client.call_data("Presence"));
  } else {
    EXPECT_NO_THROW(client.call_data("Navigation", {{"onglet", 7}, {"ongletPrec", 7}}));
    EXPECT_THROW(client.call_data("Presence"), pronote::ServerSideError);
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, VariantSignIn, ::testing::ValuesIn(testing::direct_mounts()),
                         testing::mount_test_name);

TEST(VariantSignIn, InstanceParametersCarryTheAnnouncedVersion) {
  WireClient client(shared_demo_instance(), "/ancien/pronote");
  client.open();
  // No sign-in is needed, as the version comes with the parameters. identifiantNav is sent as null
  // and the answer must fill it in.
  json parameters = client.instance_parameters();
  EXPECT_EQ(parameters["General"].value("versionPN", ""), "2024.2.6");
  EXPECT_FALSE(parameters.value("identifiantNav", "").empty());
}

TEST(EntPortal, SignsTheTeacherInWithTheSessionOfTheTicket) {
  // httplib does not follow redirects unless told to, so the 302 at the end of this test stays
  // visible.
  httplib::Client http("127.0.0.1", shared_demo_instance().port());
  const std::string origin = "http://127.0.0.1:" + std::to_string(shared_demo_instance().port());
  testing::EntVisit visit = testing::visit_portal(shared_demo_instance(), "demo", "demo");
  EXPECT_EQ(visit.portal.rfind(origin + "/ent/cas/login?service=", 0), 0u) << visit.portal;
  ASSERT_EQ(visit.with_ticket.rfind(origin + "/ent/pronote/professeur.html?identifiant=", 0), 0u)
      << visit.with_ticket;

  WireClient client(shared_demo_instance(), "/ent/pronote");
  // open puts the mount's prefix in front again, so only the part from professeur.html on, ticket
  // included, is passed.
  client.open(visit.with_ticket.substr(visit.with_ticket.find("professeur.html")));
  EXPECT_EQ(client.start.value("g", 0), 3);
  const std::string login = client.start.at("e");
  const std::string secret = client.start.at("f");
  client.instance_parameters();
  // The page itself supplied login and secret through e and f. With ent set, sign_in leaves the
  // name out of the challenge key; the account is then checked through the login member of the
  // answer.
  auto result = client.sign_in(login, secret, "appareil-ent", false, /*ent=*/true);
  EXPECT_EQ(result.identity.value("login", ""), "demo");
  ASSERT_TRUE(result.authentication.contains("cle"));
  EXPECT_FALSE(result.authentication.value("jetonConnexionAppliMobile", "").empty());
  EXPECT_TRUE(client.call_data("ParametresUtilisateur").contains("ressource"));

  // A ticket opens one session only: the second visit goes back to the portal.
  auto reused = http.Get(visit.with_ticket.substr(origin.size()));
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 302);
}

TEST(EntPortal, RefusesAWrongPasswordAndLetsThePronoteLoginThrough) {
  EXPECT_TRUE(testing::visit_portal(shared_demo_instance(), "demo", "faux").with_ticket.empty());

  WireClient direct(shared_demo_instance(), "/ent/pronote");
  direct.open("professeur.html?fd=1&login=true");
  // Without a ticket the start object has no g, and the ordinary password sign-in works under the
  // same prefix.
  EXPECT_FALSE(direct.start.contains("g"));
  direct.instance_parameters();
  EXPECT_TRUE(direct.sign_in("demo", "demo").authentication.contains("cle"));
}

TEST(EntPortal, EntSecretOfAnotherSessionIsRejected) {
  testing::EntVisit visit = testing::visit_portal(shared_demo_instance(), "demo", "demo");
  WireClient first(shared_demo_instance(), "/ent/pronote");
  first.open(visit.with_ticket.substr(visit.with_ticket.find("professeur.html")));

  WireClient other(shared_demo_instance(), "/ent/pronote");
  // Opens a session of its own with no ticket, then tries the login and secret handed to the first
  // session. The check accepts a failed challenge or an answer without cle, as either one is a
  // refusal.
  other.open("professeur.html?login=true");
  other.instance_parameters();
  auto result = other.sign_in(first.start.at("e"), first.start.at("f"), "", false, true);
  EXPECT_FALSE(result.challenge_solved && result.authentication.contains("cle"));
}

}  // namespace
}  // namespace brivel::demo
