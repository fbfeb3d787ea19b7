// Sign-in against the demo instance at the wire level: every account's outcome, the double
// authentication, login tokens, the ENT portal and the instance variants.
#include <gtest/gtest.h>

#include "demo/accounts.hpp"
#include "demo/instance.hpp"
#include "pronote/crypto.hpp"
#include "pronote/errors.hpp"
#include "wire_client.hpp"

namespace brivel::demo {
namespace {

using json = nlohmann::json;
using testing::shared_demo_instance;
using testing::WireClient;

InstanceOptions with_token_secret(const std::string& secret) {
  InstanceOptions options;
  options.token_secret = secret;
  return options;
}

// Gives a fresh identifier of 32 hex digits on each call. The tests share one instance that
// remembers devices, so a reused identifier could arrive already known and skip the double
// authentication.
std::string new_device() {
  return pronote::toHex(pronote::randomBytes(16));
}

struct AccountCase {
  std::string username;
  std::string password;
  int acces;                // -1: the challenge cannot be solved; 0: signed in
  std::string double_auth;  // actionsDoubleAuth asked for, or empty
};

class AccountOutcome : public ::testing::TestWithParam<AccountCase> {};

// A wrong password does not raise an error here: sign_in turns the decryption failure into
// challenge_solved == false, which the rows with a negative acces look for.
TEST_P(AccountOutcome, AuthenticationAnswersAsTheAccountSays) {
  const AccountCase& c = GetParam();
  WireClient client(shared_demo_instance());
  auto result = client.open_and_sign_in(c.username, c.password, new_device());
  if (c.acces < 0) {
    // A wrong secret almost always breaks the padding; when it does not, the server says Acces 1.
    EXPECT_TRUE(!result.challenge_solved || result.authentication.value("Acces", 0) == 1);
    // Stops here because authentication may still be null, and the reads below need an object.
    return;
  }
  ASSERT_TRUE(result.challenge_solved);
  EXPECT_EQ(result.authentication.value("Acces", 0), c.acces);
  // The session key comes with Acces 0 only, so a refused account must not receive one. An account
  // that still owes a second step does receive it.
  EXPECT_EQ(result.authentication.contains("cle"), c.acces == 0);
  if (c.double_auth.empty()) {
    EXPECT_FALSE(result.authentication.contains("actionsDoubleAuth"));
  } else {
    // V is compared as text: the expected value is the string "[3]", not an array holding 3.
    EXPECT_EQ(result.authentication["actionsDoubleAuth"]["V"], c.double_auth);
    EXPECT_FALSE(result.authentication.contains("jetonConnexionAppliMobile"));
  }
}

// Case matters for the password but not for the name. sign_in can lower-case the name before it
// enters the key, while Demo as a password is hashed as typed and gives another key. An unknown
// account expects the same outcome as a wrong password.
INSTANTIATE_TEST_SUITE_P(Accounts, AccountOutcome,
                         ::testing::Values(AccountCase{"demo", "demo", 0, ""},
                                           AccountCase{"DEMO", "demo", 0, ""},
                                           AccountCase{"demo", "Demo", -1, ""},
                                           AccountCase{"demo", "faux", -1, ""},
                                           AccountCase{"inconnu", "demo", -1, ""},
                                           AccountCase{"demo.refuse", "demo", 2, ""},
                                           AccountCase{"demo.desactive", "demo", 6, ""},
                                           AccountCase{"demo.message", "demo", 9, ""},
                                           AccountCase{"demo.pin", "demo", 0, "[3]"},
                                           AccountCase{"demo.appareil", "demo", 0, "[5]"}));

TEST(SignIn, RefusalWithMessageCarriesTitleAndText) {
  WireClient client(shared_demo_instance());
  auto result = client.open_and_sign_in("demo.message", "demo");
  ASSERT_TRUE(result.authentication.contains("AccesMessage"));
  EXPECT_FALSE(result.authentication["AccesMessage"].value("titre", "").empty());
  EXPECT_FALSE(result.authentication["AccesMessage"].value("message", "").empty());
}

TEST(SignIn, RateLimitedAccountGetsTheRateLimitPage) {
  WireClient client(shared_demo_instance());
  // The steps are made one by one so that EXPECT_THROW covers sign_in alone, and an error while
  // opening the page cannot pass for the rate limit.
  client.open();
  client.instance_parameters();
  EXPECT_THROW(client.sign_in("demo.limite", "demo", new_device()), pronote::RateLimitedError);
}

TEST(SignIn, SignedInSessionReadsUserParametersAndAnswersPresence) {
  WireClient client(shared_demo_instance());
  const std::string device = new_device();
  auto result = client.open_and_sign_in("demo", "demo", device);
  // Passing a device with reuse left false sets demandeConnexionAppliMobile, the request that this
  // token answers.
  EXPECT_FALSE(result.authentication.value("jetonConnexionAppliMobile", "").empty());
  json user = client.call_data("ParametresUtilisateur");
  EXPECT_TRUE(user.contains("ressource"));
  EXPECT_NO_THROW(client.call_data("Navigation", {{"onglet", 7}, {"ongletPrec", 7}}));
}

TEST(SignIn, FunctionsBeforeAuthenticationAreRefused) {
  WireClient client(shared_demo_instance());
  client.open();
  client.instance_parameters();
  // post counts the answer before call decodes it, so the counter has already moved on when this
  // error is thrown.
  EXPECT_THROW(client.call_data("ParametresUtilisateur"), pronote::ServerSideError);
  // The refusal does not break the numbering: the sign-in still works afterwards.
  EXPECT_TRUE(client.sign_in("demo", "demo").challenge_solved);
}

TEST(SignIn, DoubleAuthenticationWantsTheRightPinThenGivesAToken) {
  WireClient client(shared_demo_instance());
  const std::string device = new_device();
  auto result = client.open_and_sign_in("demo.pin", "demo", device);
  ASSERT_TRUE(result.authentication.contains("actionsDoubleAuth"));
  // Acces 0 and a session key are not enough here: functions stay refused until the PIN step is
  // completed.
  EXPECT_THROW(client.call_data("ParametresUtilisateur"), pronote::ServerSideError);

  // The default of true makes a missing dejaConnu fail too.
  EXPECT_FALSE(
      client.call_data("SecurisationCompteDoubleAuth", {{"action", 2}, {"libelle", "Brivel"}})
          .value("dejaConnu", true));
  // The first call has a wrong PIN, the second lacks the device name. Both must fail without
  // closing the step, since the correct call below runs in the same session.
  EXPECT_THROW(client.security_save("0000", "Brivel 12345678"), pronote::ServerSideError);
  EXPECT_THROW(client.security_save(std::string(kDemoPin), std::nullopt), pronote::ServerSideError);
  json saved = client.security_save(std::string(kDemoPin), "Brivel 12345678");
  EXPECT_FALSE(saved.value("jetonConnexionAppliMobile", "").empty());
  EXPECT_TRUE(client.call_data("ParametresUtilisateur").contains("ressource"));

  // The device is known now: its next password sign-in skips the step.
  WireClient again(shared_demo_instance());
  // Signs in with the password, not the token, so it is the server's memory of the device that
  // removes the step.
  auto second = again.open_and_sign_in("demo.pin", "demo", device);
  EXPECT_FALSE(second.authentication.contains("actionsDoubleAuth"));
}

TEST(SignIn, DeviceNameOnlyStepNeedsNoPin) {
  WireClient client(shared_demo_instance());
  auto result = client.open_and_sign_in("demo.appareil", "demo", new_device());
  ASSERT_TRUE(result.authentication.contains("actionsDoubleAuth"));
  // With no PIN given, security_save leaves codePin out altogether.
  json saved = client.security_save(std::nullopt, "Brivel abcdefgh");
  EXPECT_TRUE(saved.contains("jetonConnexionAppliMobile"));
  EXPECT_TRUE(client.call_data("ParametresUtilisateur").contains("ressource"));
}

// Signs in with a login token from the mobile application's page.
testing::SignIn token_sign_in(DemoInstance& instance, const std::string& username,
                              const std::string& token, const std::string& device,
                              const std::string& cookie = "appliMobile=1") {
  WireClient client(instance);
  client.open("professeur.html?fd=1&login=true", cookie);
  client.instance_parameters();
  // The token takes the place of the password in the challenge key, and reuse sets
  // enConnexionAppliMobile to say so.
  return client.sign_in(username, token, device, /*reuse=*/true);
}

// challenge_solved is tested first because authentication is null without it, and value() throws
// on null. A missing Acces would read as 0, so the presence of cle is checked as well.
bool signed_in(const testing::SignIn& result) {
  return result.challenge_solved && result.authentication.value("Acces", 0) == 0 &&
         result.authentication.contains("cle");
}

TEST(LoginToken, WorksForItsDeviceAndSurvivesARestartWithTheSameSecret) {
  const std::string device = new_device();
  WireClient client(shared_demo_instance());
  auto first = client.open_and_sign_in("demo", "demo", device);
  const std::string token = first.authentication.at("jetonConnexionAppliMobile");

  auto again = token_sign_in(shared_demo_instance(), "demo", token, device);
  EXPECT_TRUE(signed_in(again));
  // Signing in with a token hands the same token back, not a new one.
  EXPECT_EQ(again.authentication.value("jetonConnexionAppliMobile", ""), token);

  // This separate instance has seen no sign-in from the device; what it shares with the first one
  // is the secret.
  DemoInstance restarted(with_token_secret(testing::kSharedTokenSecret));
  restarted.start();
  EXPECT_TRUE(signed_in(token_sign_in(restarted, "demo", token, device)));

  DemoInstance other_installation(with_token_secret(std::string(64, 'b')));
  other_installation.start();
  EXPECT_FALSE(signed_in(token_sign_in(other_installation, "demo", token, device)));
}

TEST(LoginToken, IsRefusedForAnotherDeviceAnotherAccountOrWithoutTheMobileCookie) {
  const std::string device = new_device();
  WireClient client(shared_demo_instance());
  const std::string token = client.open_and_sign_in("demo", "demo", device)
                                .authentication.at("jetonConnexionAppliMobile");
  // Each call changes one thing from a sign-in that works: the device, then the account, then the
  // cookie, where an empty string makes open send no Cookie header.
  EXPECT_FALSE(signed_in(token_sign_in(shared_demo_instance(), "demo", token, new_device())));
  EXPECT_FALSE(signed_in(token_sign_in(shared_demo_instance(), "demo.pin", token, device)));
  EXPECT_FALSE(signed_in(token_sign_in(shared_demo_instance(), "demo", token, device, "")));
}

TEST(LoginToken, SkipsTheDoubleAuthentication) {
  const std::string device = new_device();
  WireClient client(shared_demo_instance());
  client.open_and_sign_in("demo.pin", "demo", device);
  const std::string token =
      client.security_save(std::string(kDemoPin), "Brivel token").at("jetonConnexionAppliMobile");
  auto again = token_sign_in(shared_demo_instance(), "demo.pin", token, device);
  ASSERT_TRUE(signed_in(again));
  EXPECT_FALSE(again.authentication.contains("actionsDoubleAuth"));
}

TEST(Expiry, ExpiringAccountGetsTheExpiredPageAfterAFewRequests) {
  WireClient client(shared_demo_instance());
  client.open_and_sign_in("demo.expire", "demo");  // three requests
  // Counts the function calls of the sign-in: FonctionParametres, Identification and
  // Authentification. The page request is left out.
  int answered = 3;
  try {
    // answered goes up only after a call returns. If the first call here succeeds and the second
    // throws, it stays at 4. The limit of 20 ends the loop should the session never expire.
    for (; answered < 20; ++answered) client.call_data("ParametresUtilisateur");
    FAIL() << "the session never expired";
  } catch (const pronote::SessionExpiredError&) {
  }
  EXPECT_EQ(answered, kExpiringSessionRequests);
  // An expired session stays expired.
  EXPECT_THROW(client.call_data("ParametresUtilisateur"), pronote::SessionExpiredError);
}

}  // namespace
}  // namespace brivel::demo
