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
using testing::WireClient;

DemoInstance& shared_instance() {
  static DemoInstance* instance = [] {
    auto* created = new DemoInstance();
    created->start();
    return created;
  }();
  return *instance;
}

class VariantSignIn : public ::testing::TestWithParam<VariantMount> {};

TEST_P(VariantSignIn, PageAnnouncesTheFramingAndTheSessionWorks) {
  const VariantMount& mount = GetParam();
  WireClient client(shared_instance(), mount.prefix);
  auto result = client.open_and_sign_in("demo", "demo");
  EXPECT_EQ(client.info.skipEncryption, !mount.variant.encryption);
  EXPECT_EQ(client.info.skipCompression, !mount.variant.compression);
  ASSERT_TRUE(result.challenge_solved);
  ASSERT_TRUE(result.authentication.contains("cle"));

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

std::vector<VariantMount> direct_mounts() {
  std::vector<VariantMount> mounts;
  for (const auto& mount : variant_mounts(Variant{})) {
    if (!mount.ent) mounts.push_back(mount);
  }
  return mounts;
}

INSTANTIATE_TEST_SUITE_P(Mounts, VariantSignIn, ::testing::ValuesIn(direct_mounts()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.prefix) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

TEST(VariantSignIn, InstanceParametersCarryTheAnnouncedVersion) {
  WireClient client(shared_instance(), "/ancien/pronote");
  client.open();
  json parameters = client.instance_parameters();
  EXPECT_EQ(parameters["General"].value("versionPN", ""), "2024.2.6");
  EXPECT_FALSE(parameters.value("identifiantNav", "").empty());
}

// Follows the portal: teacher page -> portal form -> form sent -> teacher page with a ticket.
struct EntVisit {
  std::string portal;       // where the teacher page sent us
  std::string with_ticket;  // where the portal sent us back
};

EntVisit visit_portal(httplib::Client& http, const std::string& username,
                      const std::string& password) {
  EntVisit visit;
  auto page = http.Get("/ent/pronote/professeur.html");
  if (!page || page->status != 302) return visit;
  visit.portal = page->get_header_value("Location");
  auto form = http.Get(visit.portal.substr(visit.portal.find("/ent/cas/")));
  if (!form || form->body.find("type=\"password\"") == std::string::npos) return visit;
  const std::string service = visit.portal.substr(visit.portal.find("service=") + 8);
  auto sent = http.Post("/ent/cas/login",
                        "username=" + username + "&password=" + password + "&service=" + service,
                        "application/x-www-form-urlencoded");
  if (sent && sent->status == 302) visit.with_ticket = sent->get_header_value("Location");
  return visit;
}

TEST(EntPortal, SignsTheTeacherInWithTheSessionOfTheTicket) {
  httplib::Client http("127.0.0.1", shared_instance().port());
  const std::string origin = "http://127.0.0.1:" + std::to_string(shared_instance().port());
  EntVisit visit = visit_portal(http, "demo", "demo");
  EXPECT_EQ(visit.portal.rfind(origin + "/ent/cas/login?service=", 0), 0u) << visit.portal;
  ASSERT_EQ(visit.with_ticket.rfind(origin + "/ent/pronote/professeur.html?identifiant=", 0), 0u)
      << visit.with_ticket;

  WireClient client(shared_instance(), "/ent/pronote");
  client.open(visit.with_ticket.substr(visit.with_ticket.find("professeur.html")));
  EXPECT_EQ(client.start.value("g", 0), 3);
  const std::string login = client.start.at("e");
  const std::string secret = client.start.at("f");
  client.instance_parameters();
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
  httplib::Client http("127.0.0.1", shared_instance().port());
  EXPECT_TRUE(visit_portal(http, "demo", "faux").with_ticket.empty());

  WireClient direct(shared_instance(), "/ent/pronote");
  direct.open("professeur.html?fd=1&login=true");
  EXPECT_FALSE(direct.start.contains("g"));
  direct.instance_parameters();
  EXPECT_TRUE(direct.sign_in("demo", "demo").authentication.contains("cle"));
}

TEST(EntPortal, EntSecretOfAnotherSessionIsRejected) {
  httplib::Client http("127.0.0.1", shared_instance().port());
  EntVisit visit = visit_portal(http, "demo", "demo");
  WireClient first(shared_instance(), "/ent/pronote");
  first.open(visit.with_ticket.substr(visit.with_ticket.find("professeur.html")));

  WireClient other(shared_instance(), "/ent/pronote");
  other.open("professeur.html?login=true");
  other.instance_parameters();
  auto result = other.sign_in(first.start.at("e"), first.start.at("f"), "", false, true);
  EXPECT_FALSE(result.challenge_solved && result.authentication.contains("cle"));
}

}  // namespace
}  // namespace brivel::demo
