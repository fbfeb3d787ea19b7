// The program's sign-in functions against the demo instance over loopback: password, login token,
// double authentication, both ENT flows, every fault account and every instance variant.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <optional>

#include "access/profile.hpp"
#include "client_fixture.hpp"
#include "demo/accounts.hpp"
#include "pronote/classes.hpp"
#include "pronote/info.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;
using testing::Raised;
using testing::RealClient;

using ClientSignIn = RealClient;

// The fatal ASSERT checks stand before the lines that read through the session, refreshInfo and
// userResource, so an absent value ends the test instead of being dereferenced.
TEST_F(ClientSignIn, PasswordSignInRegistersTheSessionAndHandsOutAToken) {
  auto result = sign_in();
  ASSERT_NE(result.session, nullptr);
  EXPECT_EQ(result.url, demo().url());
  EXPECT_EQ(result.user.name, school().teacher.name);
  ASSERT_TRUE(result.refreshInfo.has_value());
  EXPECT_FALSE(result.refreshInfo->token.empty());
  EXPECT_EQ(result.refreshInfo->username, "demo");
  EXPECT_EQ(registry.getActiveSession(), result.session);
  ASSERT_TRUE(result.session->userResource.has_value());
  EXPECT_EQ(result.session->userResource->id, school().teacher.id);
  EXPECT_EQ(result.session->instance.periods.size(), school().periods.size());
}

// The refresh info of a password sign-in is all the second sign-in gets: user name, token and
// device UUID, with no password. The last argument is the key the registry must then report as
// active.
TEST_F(ClientSignIn, TheTokenOfTheFirstSignInReconnectsAFreshSession) {
  const auto first = sign_in();
  ASSERT_TRUE(first.refreshInfo.has_value());
  const access::RefreshInfo info = *first.refreshInfo;

  auto again = run(auth.nativeReconnectToken(demo().url(), info.username, info.token,
                                             info.deviceUUID, "profil-1"));
  EXPECT_NE(again.session, first.session);
  EXPECT_EQ(registry.activeKey(), "profil-1");
  EXPECT_EQ(registry.getActiveSession(), again.session);
  ASSERT_TRUE(again.refreshInfo.has_value());
  EXPECT_FALSE(again.refreshInfo->token.empty());
  // Reading the classes shows that the reconnected session really answers requests, which a
  // non-null session and a new token would not prove.
  auto classes = run(pn::teacherClassesBootstrap(*again.session));
  EXPECT_EQ(classes.size(), school().groups.size());

  // The token belongs to its device.
  Raised other_device = raised_by(
      auth.nativeReconnectToken(demo().url(), info.username, info.token, access::newUuid(), "p2"));
  EXPECT_EQ(other_device.name, "BadCredentialsError");
}

// One account that is stopped by the second step. asks_pin selects the modal flags to expect and
// whether a wrong PIN is tried first; pin goes unchanged to nativeCompleteSecurity, so it stays
// empty for the account that is asked for a source only.
struct SecurityCase {
  const char* username;
  std::optional<std::string> pin;
  bool asks_pin;
};

// WithParamInterface adds GetParam() to the existing fixture, so the cases keep the members of
// RealClient, such as auth and registry.
class ClientSecurityStep : public RealClient, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(ClientSecurityStep, StepIsAskedThenCompletedAndTheDeviceIsKnownAfterwards) {
  const SecurityCase& c = GetParam();
  // Declared outside the try because the exception object ends with its handler, while the pending
  // step is needed until the end of the test. FAIL() returns from the test body, so past the catch
  // block pending holds a value.
  std::optional<access::PendingSecurity> pending;
  try {
    run(auth.nativeLoginCredentials(demo().url(), c.username, "demo"));
    FAIL() << "no double-authentication step";
  } catch (const access::NativeSecurityError& e) {
    pending = e.pending;
  }
  EXPECT_EQ(pending->securityModal.shouldEnterPIN, c.asks_pin);
  EXPECT_EQ(pending->securityModal.shouldEnterSource, !c.asks_pin);
  EXPECT_TRUE(pending->isNewDevice);
  EXPECT_FALSE(registry.hasAnySession()) << "a half-signed-in session is in no entry";

  // The same pending step is used for the wrong PIN and then for the right one, so a refused
  // attempt must leave it usable. This needs kDemoPin to differ from 0000.
  if (c.asks_pin) {
    Raised wrong = raised_by(auth.nativeCompleteSecurity(*pending, std::string("0000")));
    EXPECT_EQ(wrong.name, "ServerSideError");
    EXPECT_EQ(wrong.message, "Le code PIN saisi est incorrect.");
    EXPECT_FALSE(registry.hasAnySession());
  }
  auto done = run(auth.nativeCompleteSecurity(*pending, c.pin));
  EXPECT_EQ(done.user.name, school().teacher.name);
  ASSERT_TRUE(done.refreshInfo.has_value());
  EXPECT_FALSE(done.refreshInfo->token.empty());
  EXPECT_EQ(done.refreshInfo->deviceUUID, pending->deviceUUID);
  EXPECT_EQ(registry.getActiveSession(), done.session);

  // The device went through the step: signing in from it again asks for nothing.
  auto again =
      run(auth.nativeLoginCredentials(demo().url(), c.username, "demo", pending->deviceUUID));
  // A second request for the step would have thrown NativeSecurityError out of run(), so reaching
  // this line is already the main part of the check.
  EXPECT_NE(again.session, nullptr);
  // And its token signs in without the step too.
  auto by_token = run(auth.nativeReconnectToken(demo().url(), c.username, done.refreshInfo->token,
                                                pending->deviceUUID, "profil-securise"));
  // The token comes from done, not from the password sign-in made in between, so that later
  // sign-in on the same device must not cancel it.
  EXPECT_EQ(registry.getActiveSession(), by_token.session);
}

INSTANTIATE_TEST_SUITE_P(Accounts, ClientSecurityStep,
                         ::testing::Values(SecurityCase{"demo.pin", std::string(kDemoPin), true},
                                           SecurityCase{"demo.appareil", std::nullopt, false}));

// The identifiant the portal hands back with the teacher page's address.
std::string ticket_of(const std::string& with_ticket) {
  // The 12 is the length of "identifiant=", so an address ending in "?identifiant=AB12" gives
  // "AB12". The rest of the string is taken whole: the parameter must be present and come last.
  return with_ticket.substr(with_ticket.find("identifiant=") + 12);
}

// Shared by both ENT flows. A failed ASSERT returns from this helper only, and the calling test
// carries on with its next line.
void expect_ent_session(const access::NativeLoginResult& result, const School& school) {
  EXPECT_EQ(result.user.name, school.teacher.name);
  ASSERT_TRUE(result.refreshInfo.has_value());
  EXPECT_EQ(result.refreshInfo->username, "demo");
  EXPECT_FALSE(result.refreshInfo->token.empty());
  // value_or turns a missing identifier into an empty one, so both cases fail the same check.
  EXPECT_FALSE(result.refreshInfo->navigatorIdentifier.value_or("").empty());
}

TEST_F(ClientSignIn, EntTicketOpensOneSession) {
  testing::EntVisit visit = testing::visit_portal(demo(), "demo", "demo");
  ASSERT_FALSE(visit.with_ticket.empty());
  const std::string ticket = ticket_of(visit.with_ticket);
  const std::string device = access::newUuid();
  auto result =
      run(auth.nativeLoginWithCASTicket(demo().url_of("/ent/pronote"), ticket, device, false));
  expect_ent_session(result, school());
  EXPECT_EQ(result.refreshInfo->deviceUUID, device);
  EXPECT_EQ(run(pn::teacherClassesBootstrap(*result.session)).size(), school().groups.size());

  // Used once: the teacher page now sends the client back to the portal, which is no Pronote
  // page.
  Raised reused = raised_by(
      auth.nativeLoginWithCASTicket(demo().url_of("/ent/pronote"), ticket, device, false));
  // Ticket, device and address are the same as in the call that succeeded, so only the earlier use
  // of the ticket can explain the refusal.
  EXPECT_EQ(reused.name, "PageUnavailableError");
}

// Here the test plays the browser: it loads the teacher page itself, which uses up the ticket, and
// gives the client the HTML instead of the ticket.
TEST_F(ClientSignIn, EntPageCapturedAfterThePortalSignsIn) {
  testing::EntVisit visit = testing::visit_portal(demo(), "demo", "demo");
  ASSERT_FALSE(visit.with_ticket.empty());
  httplib::Client http("127.0.0.1", demo().port());
  auto page = http.Get(visit.with_ticket.substr(visit.with_ticket.find("/ent/pronote/")));
  ASSERT_TRUE(page);
  auto result = run(auth.nativeLoginWithCAS(demo().url_of("/ent/pronote") + "/", page->body,
                                            access::newUuid(), false));
  expect_ent_session(result, school());
  // The address was passed with a trailing slash and must be stored without it.
  EXPECT_EQ(result.session->information.url, demo().url_of("/ent/pronote"));
  EXPECT_EQ(run(pn::teacherClassesBootstrap(*result.session)).size(), school().groups.size());
}

// A sign-in that fails: a fault account, or a teacher page that cannot open a session.
struct FaultCase {
  // Used only to build the test's name; no check reads it.
  const char* what;
  // Mount path given to url_of, which selects the site variant the sign-in is sent to.
  const char* prefix;
  const char* username;
  const char* password;
  const char* error;
  const char* message;
};

class ClientSignInFault : public RealClient, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ClientSignInFault, RaisesTheClientsErrorAndRegistersNothing) {
  const FaultCase& c = GetParam();
  Raised raised =
      raised_by(auth.nativeLoginCredentials(demo().url_of(c.prefix), c.username, c.password));
  EXPECT_EQ(raised.name, c.error);
  EXPECT_EQ(raised.message, c.message);
  EXPECT_FALSE(registry.hasAnySession());
}

// A wrong password and an unknown user share this text, so the message does not tell which of the
// two was wrong.
constexpr const char* kBadCredentials =
    "Unable to resolve the challenge, make sure the credentials or token are corrects";

// The first six rows stay on /pronote and vary the credentials; the last three keep the working
// demo account and vary the mount, so the site alone causes the failure.
INSTANTIATE_TEST_SUITE_P(
    Faults, ClientSignInFault,
    ::testing::Values(
        FaultCase{"wrong password", "/pronote", "demo", "faux", "BadCredentialsError",
                  kBadCredentials},
        FaultCase{"unknown user", "/pronote", "inconnu", "demo", "BadCredentialsError",
                  kBadCredentials},
        FaultCase{"rate limit", "/pronote", "demo.limite", "demo", "RateLimitedError",
                  "You've been rate-limited"},
        FaultCase{"refused", "/pronote", "demo.refuse", "demo", "AccessDeniedError",
                  "You do not have access to this area or your authorizations are insufficient"},
        FaultCase{"disabled", "/pronote", "demo.desactive", "demo", "AccountDisabledError",
                  "Your account has been deactivated"},
        FaultCase{"message", "/pronote", "demo.message", "demo", "AuthenticateError",
                  "Connexion impossible L'etablissement a ferme l'acces des professeurs."},
        FaultCase{"suspended address", "/ip-suspendue/pronote", "demo", "demo", "SuspendedIPError",
                  "Your IP address has been suspended"},
        FaultCase{"closed site", "/ferme/pronote", "demo", "demo", "PageUnavailableError",
                  "The requested page does not exist"},
        FaultCase{"busy site", "/occupe/pronote", "demo", "demo", "BusyPageError",
                  "The site is temporarily unavailable"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique: "wrong password" becomes "wrong_password". Labels should stay plain ASCII, because
      // isalnum is not defined for negative char values.
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(*c) ? *c : '_';
      return name;
    });

TEST_F(ClientSignIn, ExpiringSessionRaisesSessionExpiredAfterAFewRequests) {
  auto result = sign_in("/pronote", "demo.expire");
  int answered = 0;
  Raised raised;
  // raised_by reports the name "nothing" when the call succeeds. The break comes before the
  // increment, so answered counts successes only: if the fourth call raises, it is 3. The limit of
  // 10 ends the loop if the session never expires.
  for (; answered < 10; ++answered) {
    raised = raised_by(pn::teacherClassesBootstrap(*result.session));
    if (raised.name != "nothing") break;
  }
  EXPECT_GT(answered, 0) << "the session must work for a while";
  EXPECT_LT(answered, 10) << "the session never expired";
  EXPECT_EQ(raised.name, "SessionExpiredError");
  EXPECT_EQ(raised.message, "The session has expired");
}

class ClientVariant : public RealClient, public ::testing::WithParamInterface<VariantMount> {};

TEST_P(ClientVariant, SignsInAndReadsTheClasses) {
  const VariantMount& mount = GetParam();
  auto result = sign_in(mount.prefix);
  // A reference into the session held by result, so result must stay alive while info is read.
  const pn::SessionInformation& info = result.session->information;
  // The client stores what to skip and the mount states what is on, hence the negation in both
  // checks.
  EXPECT_EQ(info.skipEncryption, !mount.variant.encryption);
  EXPECT_EQ(info.skipCompression, !mount.variant.compression);
  // The extra parentheses keep the commas of the braced Version from being read as separate macro
  // arguments.
  EXPECT_EQ(
      result.session->instance.version,
      (pn::Version{mount.variant.version[0], mount.variant.version[1], mount.variant.version[2]}));
  EXPECT_EQ(run(pn::teacherClassesBootstrap(*result.session)).size(), school().groups.size());
}

// The cases come from direct_mounts(), so a mount added to that list is tested with no change
// here.
INSTANTIATE_TEST_SUITE_P(Mounts, ClientVariant, ::testing::ValuesIn(testing::direct_mounts()),
                         testing::mount_test_name);

}  // namespace
}  // namespace brivel::demo
