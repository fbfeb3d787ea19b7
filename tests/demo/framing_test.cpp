// The demo instance's pages and its strictness: what a client reads from the teacher page, and
// the refusal of requests numbered, keyed or framed wrongly.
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
using testing::Tamper;
using testing::WireClient;

TEST(TeacherPage, CarriesVersionMarkAndStartObjectWithTheInstanceKey) {
  WireClient client(shared_demo_instance());
  client.open();
  EXPECT_NE(client.page_text.find(">PRONOTE 2025.2.4"), std::string::npos);
  // value() returns its second argument when the key is absent. Each default here differs from the
  // expected value, so a missing key fails the check instead of passing unnoticed.
  EXPECT_EQ(client.start.value("a", 0), 8);
  EXPECT_EQ(client.start.value("MR", ""), shared_demo_instance().constants().rsa_modulus);
  EXPECT_EQ(client.start.value("MR", "").size(), 256u);
  EXPECT_EQ(client.start.value("ER", ""), "010001");
  EXPECT_TRUE(client.start.value("CrA", false));
  EXPECT_TRUE(client.start.value("CoA", false));
  EXPECT_FALSE(client.start.contains("g"));

  // Each page load opens a new session.
  WireClient other(shared_demo_instance());
  other.open("mobile.professeur.html?fd=1");
  EXPECT_NE(other.info.id, client.info.id);
}

TEST(TeacherPage, OtherPagesAndUnknownMountsAreMissing) {
  httplib::Client http("127.0.0.1", shared_demo_instance().port());
  // The first path asks a known mount for another page, the second asks an unknown mount for a
  // known page; both must give the same 404 page.
  for (const char* path : {"/pronote/eleve.html", "/inconnu/pronote/professeur.html"}) {
    auto res = http.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_NE(res->body.find("La page dem"), std::string::npos) << path;
  }
}

TEST(InfoMobileApp, TellsWhetherTheEstablishmentSignsInThroughTheEnt) {
  httplib::Client http("127.0.0.1", shared_demo_instance().port());
  auto direct = http.Get("/pronote/infoMobileApp.json?id=X");
  ASSERT_TRUE(direct);
  json info = json::parse(direct->body);
  // The default is the opposite of the expected answer: true here and false for the ENT mount
  // below, so a missing "actif" fails in both cases.
  EXPECT_FALSE(info["CAS"].value("actif", true));
  EXPECT_FALSE(info.value("nomEtab", "").empty());

  auto ent = http.Get("/ent/pronote/infoMobileApp.json?id=X");
  ASSERT_TRUE(ent);
  json ent_info = json::parse(ent->body);
  EXPECT_TRUE(ent_info["CAS"].value("actif", false));
  EXPECT_EQ(ent_info["CAS"].value("casURL", ""),
            "http://127.0.0.1:" + std::to_string(shared_demo_instance().port()) + "/ent/cas/login");
}

struct TamperCase {
  std::string name;
  bool after_sign_in;  // tamper with a request under the session key rather than the first
  Tamper tamper;
};

// The parameterised cases run under the suite name Requests/Strictness. The plain TEST(Strictness,
// ...) cases further down form a separate suite and do not use this fixture.
class Strictness : public ::testing::TestWithParam<TamperCase> {};

TEST_P(Strictness, WrongRequestIsRefusedAndEndsTheSession) {
  const TamperCase& c = GetParam();
  WireClient client(shared_demo_instance());
  client.open();
  if (c.after_sign_in) {
    client.instance_parameters();
    ASSERT_TRUE(client.sign_in("demo", "demo").challenge_solved);
    // The same function is called correctly first, so the refusal that follows comes from the
    // tampering and not from the function or the account.
    ASSERT_NO_THROW(client.call_data("ParametresUtilisateur"));
  }
  const json payload = {{"data", json::object()}, {"Signature", {{"onglet", 7}}}};
  // Before sign-in the tampered call is FonctionParametres, the first request after the page load;
  // after sign-in it is a call that has just worked.
  EXPECT_THROW(client.call(c.after_sign_in ? "ParametresUtilisateur" : "FonctionParametres",
                           payload, c.tamper),
               pronote::SessionExpiredError);
  // The session is gone, even for a request framed rightly.
  EXPECT_THROW(client.call_data("ParametresUtilisateur"), pronote::SessionExpiredError);
}

// Each row sets one Tamper field and leaves the others at their defaults, so one fault is tested
// at a time. An offset of 2 skips an order, -2 repeats the previous one and 1 lands on an even
// one.
INSTANTIATE_TEST_SUITE_P(
    Requests, Strictness,
    ::testing::Values(TamperCase{"FirstOrderSkipped", false, Tamper{.order_offset = 2}},
                      TamperCase{"FirstWithSessionIv", false, Tamper{.wrong_iv = true}},
                      TamperCase{"FirstWithAKey", false, Tamper{.wrong_key = true}},
                      TamperCase{"LaterOrderRepeated", true, Tamper{.order_offset = -2}},
                      TamperCase{"LaterOrderEven", true, Tamper{.order_offset = 1}},
                      TamperCase{"LaterWithZeroIv", true, Tamper{.wrong_iv = true}},
                      TamperCase{"LaterWithWrongKey", true, Tamper{.wrong_key = true}}),
    [](const auto& info) { return info.param.name; });

TEST(Strictness, PayloadThatDoesNotDecodeIsAnsweredWithAnError) {
  WireClient client(shared_demo_instance());
  client.open();
  client.instance_parameters();
  // post() hands back the reply as text, so the error is looked for in the body rather than caught
  // as an exception.
  const std::string raw =
      client.post("Identification", json::object(), Tamper{.raw_payload = "00ff00ff"});
  EXPECT_NE(raw.find("\"Erreur\""), std::string::npos);
  // The number was used: the session goes on with the next one.
  EXPECT_TRUE(client.sign_in("demo", "demo").challenge_solved);
}

TEST(Strictness, UnknownSessionAnswersTheExpiredPage) {
  WireClient client(shared_demo_instance());
  client.open();
  // Only the id changes, after a genuine page load, so the rest of the request stays as open()
  // prepared it.
  client.info.id += 1000000;
  EXPECT_THROW(client.instance_parameters(), pronote::SessionExpiredError);
}

TEST(Strictness, EnvelopeWithTheOtherVersionsKeysIsRefused) {
  WireClient client(shared_demo_instance());
  client.open();
  // The instance announces 2025.2.4, while these are the property names for 2024.2.0. The refusal
  // is a ServerSideError here, not the expired session that a wrong order or key gives.
  client.names = pronote::propertyNamesFor({2024, 2, 0});
  EXPECT_THROW(client.instance_parameters(), pronote::ServerSideError);
}

TEST(Strictness, InstanceParametersWithoutARsaBlockAreRefused) {
  WireClient client(shared_demo_instance());
  client.open();
  json data = {{"identifiantNav", nullptr}, {"Uuid", pronote::base64Encode(client.info.aesIV)}};
  // The same object is sent under both names, so the data can be found under either one and what
  // is lacking is the RSA block.
  EXPECT_ANY_THROW(client.call("FonctionParametres", {{"data", data}, {"donnees", data}}));
}

// Uses an instance of its own, so the extra function does not appear on the shared one. The
// handler is added before start().
TEST(Handlers, RegisteredFunctionReceivesDataAndServerErrorsReachTheClient) {
  DemoInstance instance;
  // A returned object becomes the answer's data, while the text of a thrown ServerError reaches
  // the client as the what() of a ServerSideError.
  instance.handlers().add("EchoDemo", [](ServerSession& session, const json& data) {
    if (data.value("echec", false)) throw ServerError("Refus de demonstration");
    return json{{"recu", data}, {"compte", session.account}, {"onglet", session.signature}};
  });
  instance.start();
  WireClient client(instance);
  client.open_and_sign_in("demo", "demo");
  json answer = client.call_data("EchoDemo", {{"x", 1}});
  EXPECT_EQ(answer["recu"], json({{"x", 1}}));
  EXPECT_EQ(answer["compte"], "demo");
  // The handler puts the whole signature object under "onglet", which is why the expected value
  // has a second "onglet" inside it.
  EXPECT_EQ(answer["onglet"], json({{"onglet", 7}}));
  try {
    client.call_data("EchoDemo", {{"echec", true}});
    FAIL() << "no error";
  } catch (const pronote::ServerSideError& error) {
    EXPECT_STREQ(error.what(), "Refus de demonstration");
  }
  // This call follows an error on the same client, and a name with no handler must also give a
  // ServerSideError.
  EXPECT_THROW(client.call_data("FonctionInconnue"), pronote::ServerSideError);
}

}  // namespace
}  // namespace brivel::demo
