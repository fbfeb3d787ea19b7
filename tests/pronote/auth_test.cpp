/*
 * Checks the sign-in from key derivation up to a ready session. The AuthKeys tests call single
 * steps with fixed inputs, while the Login tests run whole flows against LoginServer, which
 * derives the key from its own account data and answers with real encryption. The steps depend on
 * their order: FonctionParametres settles the IV, Identification gives the salt and the challenge,
 * and Authentification checks the solution and hands out the session key. Tests set up the
 * server's fields first, run a flow, then compare the recorded calls, the session and the result.
 */
#include "pronote/auth.hpp"

#include <gtest/gtest.h>

#include "protocol_fake_server.hpp"

namespace brivel::pronote {
namespace {

using testing::FakeAnswer;
using testing::FakeServer;
using testing::runSync;

// A fixed IV of 16 bytes, one AES block, makes the ciphertexts below reproducible.
const Bytes kIv = fromHex("000102030405060708090a0b0c0d0e0f");

// Expected values computed with python3 hashlib and the openssl command line.
TEST(AuthKeys, DeriveKey) {
  // The key is the user name as typed, followed by an upper-case hex digest of the secret and the
  // optional salt.
  EXPECT_EQ(deriveKey("Prof", "Secret", std::string("abc")),
            "Prof1E7E49CA4B6F113E287283184F55FD9C4354BB01FD9C90B0778D3479D4E1D59A");
  // Leaving out the salt changes the digest but not the name in front of it.
  EXPECT_EQ(deriveKey("Prof", "Secret", std::nullopt),
            "Prof7E32A729B1226ED1270F282A8C63054D09B26BC9EC53EA69771CE38158DFADE8");
  // ENT sign-ins: no user name, the key is the digest alone.
  EXPECT_EQ(deriveKey("", "ent-secret", std::string("abc")),
            "FD94382C57663B1A593CA54131EEE6F4BF6933D81CD87628438573AE6DFCEE0B");
  // One byte per character of the user name.
  EXPECT_EQ(deriveKey("\xc3\xa9", "x", std::nullopt).substr(0, 1), "\xe9");
}

// Characters 0, 2, 4 and 6 of the decrypted text stay and the ones between are dropped, so a1b2
// becomes ab. A challenge that cannot be decrypted, through a wrong password or text that is not
// hex, is reported as bad credentials rather than as a cipher error.
TEST(AuthKeys, SolveChallengeKeepsEveryOtherCharacter) {
  const Bytes key = deriveKey("Prof", "Secret", std::string("abc"));
  // Decrypts to "a1b2éèc3"; the solution is "abéc" encrypted the same way.
  EXPECT_EQ(solveChallenge("da9e3f65758c169dc8f317f87d8e5772", key, kIv),
            "22be6c83621db946ed71c7fd9571e4c3");
  EXPECT_THROW(solveChallenge("da9e3f65758c169dc8f317f87d8e5772",
                              deriveKey("Prof", "wrong", std::string("abc")), kIv),
               BadCredentialsError);
  EXPECT_THROW(solveChallenge("not hex", key, kIv), BadCredentialsError);
}

// The decrypted text lists byte values, in the way LoginServer writes "1,2,3" for its own key. The
// last expected byte is 0xfa, 250, so values above 127 have to come through unchanged.
TEST(AuthKeys, SessionKeyFromCle) {
  const Bytes key = deriveKey("Prof", "Secret", std::string("abc"));
  EXPECT_EQ(decodeSessionKey("81ff7bbd41100d12719aa10f123bae85", key, kIv),
            std::string("\x01\x02\x03\xfa", 4));
}

// One Authentification answer with the outcome checkAccess must give: the name() of the error and
// its exact text.
struct AccessCase {
  json authentication;
  std::string error;  // empty: the login goes on
  std::string message;
};

TEST(AuthKeys, AccessValues) {
  const std::string denied =
      "You do not have access to this area or your authorizations are insufficient";
  // A missing code, 0, and the unlisted 11 let the login go on. Code 9 depends on AccesMessage:
  // without that member it passes too, but with it the login fails, even if the object is empty.
  // The error text joins title and message; a missing title is dropped, a missing message reads
  // "(none)".
  const std::vector<AccessCase> cases = {
      {json::object(), "", ""},
      {{{"Acces", 0}}, "", ""},
      {{{"Acces", 1}},
       "BadCredentialsError",
       "Unable to resolve the challenge, make sure the credentials or token are corrects"},
      {{{"Acces", 2}}, "AccessDeniedError", denied},
      {{{"Acces", 5}}, "AccessDeniedError", denied},
      {{{"Acces", 8}}, "AccessDeniedError", denied},
      {{{"Acces", 6}}, "AccountDisabledError", "Your account has been deactivated"},
      {{{"Acces", 10}}, "AccountDisabledError", "Your account has been deactivated"},
      {{{"Acces", 9}, {"AccesMessage", {{"titre", "Compte"}, {"message", "Bloque"}}}},
       "AuthenticateError",
       "Compte Bloque"},
      {{{"Acces", 9}, {"AccesMessage", {{"message", "Bloque"}}}}, "AuthenticateError", "Bloque"},
      {{{"Acces", 9}, {"AccesMessage", {{"titre", "Compte"}}}},
       "AuthenticateError",
       "Compte (none)"},
      {{{"Acces", 9}, {"AccesMessage", json::object()}}, "AuthenticateError", "(none)"},
      {{{"Acces", 9}}, "", ""},
      {{{"Acces", 11}}, "", ""},
  };
  for (const auto& c : cases) {
    // Catching the base class lets one loop check the different errors by name. A row with an
    // empty error fails if something is thrown, since no name matches it, and a row with a name
    // fails if nothing is.
    try {
      checkAccess(c.authentication);
      EXPECT_TRUE(c.error.empty()) << c.authentication.dump();
    } catch (const PronoteError& e) {
      EXPECT_EQ(e.name(), c.error) << c.authentication.dump();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(AuthKeys, IdentificationDeviceFields) {
  IdentifyOptions o;
  o.username = "prof";
  json none = identificationArguments(8, o);
  // Comparing the whole object also proves that, without a device UUID, none of the device members
  // are sent.
  EXPECT_EQ(none, (json{{"genreConnexion", 0},
                        {"genreEspace", 8},
                        {"identifiant", "prof"},
                        {"pourENT", false},
                        {"enConnexionAuto", false},
                        {"demandeConnexionAuto", false},
                        {"loginTokenSAV", ""}}));
  o.deviceUUID = "uuid-1";
  // A first device asks to be registered (demandeConnexionAppliMobile) and does not claim to sign
  // in as a known one (enConnexionAppliMobile).
  o.firstDevice = true;
  json with = identificationArguments(8, o);
  EXPECT_EQ(with["uuidAppliMobile"], "uuid-1");
  EXPECT_EQ(with["demandeConnexionAppliMobile"], true);
  EXPECT_EQ(with["enConnexionAppliMobile"], false);
  EXPECT_EQ(with["demandeConnexionAppliMobileJeton"], false);
  EXPECT_EQ(with["informationsAppareil"], (json{{"modele", "iPhone18,3"}, {"platforme", "iOS"}}));
  o.deviceInformation = false;
  EXPECT_TRUE(identificationArguments(8, o)["informationsAppareil"].is_null());
}

// Sets of numbers arrive as text: "[3]" is one value, "[1..3]" a range that expands to 1, 2, 3,
// and "[0,2]" a plain list. Action 3 asks for the PIN and leaves the other three requests unset.
TEST(AuthKeys, SecurityHandleFromAnswer) {
  json auth = {{"actionsDoubleAuth", {{"_T", 26}, {"V", "[3]"}}},
               {"modesPossibles", {{"_T", 26}, {"V", "[1..3]"}}},
               {"modeSecurisationParDefaut", 1},
               {"reglesSaisieMDP", {{"min", 8}, {"max", 32}, {"regles", {{"V", "[0,2]"}}}}}};
  SecurityHandle h = buildSecurityHandle(auth, json{{"login", "p"}}, "prof");
  EXPECT_TRUE(h.shouldEnterPIN);
  EXPECT_FALSE(h.shouldCustomPassword);
  EXPECT_FALSE(h.shouldCustomDoubleAuth);
  EXPECT_FALSE(h.shouldEnterSource);
  EXPECT_EQ(h.availableSecurityModes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(h.defaultSecurityMode, 1);
  EXPECT_EQ(h.passwordRules->maxLength, 32);
  EXPECT_EQ(h.passwordRules->rules, (std::vector<int>{0, 2}));
  EXPECT_EQ(h.context.initialUsername, "prof");
  // The handle has to survive a trip through JSON with the raw answer intact, because
  // finishLoginManually takes that answer from the context later on.
  EXPECT_EQ(json(h).get<SecurityHandle>().context.authentication, auth);
}

// The server side of a sign-in: knows the account, checks the solved challenge with real crypto
// and hands out the session key {1, 2, 3}.
struct LoginServer {
  // Declared first and so destroyed last: the session below is built on this context's executor.
  asio::io_context io;
  FakeServer server;
  std::shared_ptr<SessionHandle> session;
  std::string username = "prof";
  std::string secret = "secret";
  std::string alea = "salt";
  // A value other than 0 makes the server lower the user name's case before deriving the key. The
  // mode travels in the Identification answer, so the client has to do the same or its key will
  // differ. modeCompMdp does this for the secret.
  int modeCompLog = 0;
  int modeCompMdp = 0;
  // When false, the first FonctionParametres answer comes without the calendar; the flag then
  // switches itself back on.
  bool withGeneral = true;
  // Starting point of a successful Authentification answer, for tests that need an access code, a
  // token or a security step in it; cle is added on top.
  json authExtra = json::object();
  // When set, sent with the Identification answer; TokenFlow expects it as the user name of the
  // result.
  std::optional<std::string> login;
  // The PIN after decryption with the server's own key, which shows that both sides hold the same
  // session key.
  std::string pinReceived;

  LoginServer() {
    server.page =
        "<html><script>try{Start({h:'31',a:8,e:'ENT-LOGIN',f:'Ent-Key'})}catch(e){}</script>"
        "<div>PRONOTE 2024.3.9</div></html>";
    // 31 and 8 repeat the numbers in the page's Start call above; change them together, as the
    // client learns them from the page.
    server.state.id = 31;
    server.state.accountKind = 8;
    // The handler keeps a pointer to this object, which therefore has to stay where it was built.
    // A request without data is handled as an empty object.
    server.handler = [this](FakeServer& s, const std::string& fn, const json& payload) {
      return answer(s, fn, payload.value("data", json::object()));
    };
    session = createSessionHandle(io.get_executor(), server.fetcher());
    // A fixed day inside the calendar sent below, 01/09/2025 to 04/07/2026, keeps the tests
    // independent of the day they run.
    session->clock = [] { return localDate(2025, 10, 1); };
  }

  // Works byte by byte, and the cast is needed because tolower is undefined for negative char
  // values. It cannot fold letters that take several bytes, so the tests with such passwords store
  // them in lower case already.
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // The key a correct client derives from this account. ENT sign-ins leave the name out, so
  // modeCompLog has no effect on them, while modeCompMdp still applies to the secret.
  Bytes expectedKey(bool ent) const {
    return deriveKey(ent ? "" : (modeCompLog ? lower(username) : username),
                     modeCompMdp ? lower(secret) : secret, alea);
  }

  // Plays the server for one request. The branches share state: the IV and ent_ set by earlier
  // requests are needed to encrypt and check later ones. A function without a branch gets an empty
  // data object.
  FakeAnswer answer(FakeServer& s, const std::string& fn, const json& data) {
    if (fn == "FonctionParametres") {
      // The client chooses the IV and sends it in Base64. It has to be taken over here, before
      // later answers encrypt with it.
      s.state.aesIV = base64Decode(data.at("Uuid").get<std::string>());
      json general = {{"versionPN", "2024.3.9"},
                      {"JourOuvre", {{"V", "02/10/2025"}}},
                      {"PremierLundi", {{"V", "01/09/2025"}}},
                      {"PremiereDate", {{"V", "01/09/2025"}}},
                      {"DerniereDate", {{"V", "04/07/2026"}}},
                      {"ListePeriodes",
                       {{{"N", "P1"},
                         {"G", 1},
                         {"L", "T1"},
                         {"dateDebut", {{"V", "01/09/2025"}}},
                         {"dateFin", {{"V", "30/11/2025"}}}}}}};
      json out = {{"identifiantNav", "NAV-SRV"}};
      if (withGeneral) out["General"] = general;
      withGeneral = true;  // a second request gets the calendar
      return FakeAnswer{json{{"data", out}}};
    }
    if (fn == "Identification") {
      // Remembered because Authentification needs the same choice of key.
      ent_ = data.at("pourENT").get<bool>();
      // Every second character of "c1h2a3l4" is filler, so the solution is "chal", which the next
      // step expects encrypted with the same key.
      json out = {{"alea", alea},
                  {"modeCompLog", modeCompLog},
                  {"modeCompMdp", modeCompMdp},
                  {"challenge", encryptAES("c1h2a3l4", expectedKey(ent_), s.state.aesIV)}};
      if (login) out["login"] = *login;
      return FakeAnswer{json{{"data", out}}};
    }
    if (fn == "Authentification") {
      Bytes key = expectedKey(ent_);
      // Comparing ciphertexts is enough, since the same text, key and IV give the same result.
      // Acces 1 is the code that checkAccess turns into BadCredentialsError.
      if (data.at("challenge") != encryptAES("chal", key, s.state.aesIV)) {
        return FakeAnswer{json{{"data", {{"Acces", 1}}}}};
      }
      // cle goes out under the login key and lists the bytes of the new session key. The raw bytes
      // in the FakeAnswer must be the same ones, or the two sides would end up with different
      // keys.
      json out = authExtra;
      out["cle"] = encryptAES("1,2,3", key, s.state.aesIV);
      return FakeAnswer{json{{"data", out}}, std::nullopt, Bytes("\x01\x02\x03")};
    }
    if (fn == "ParametresUtilisateur") {
      return FakeAnswer{json{{"data", {{"ressource", {{"N", "T1"}, {"G", 3}, {"L", "M. PROF"}}}}}}};
    }
    if (fn == "SecurisationCompteDoubleAuth") {
      // Action 2 is answered without looking for a PIN. Other actions must carry codePin, as at()
      // throws without it.
      if (data.at("action") == 2) return FakeAnswer{json{{"data", {{"dejaConnu", true}}}}};
      pinReceived =
          decryptAES(data.at("codePin").get<std::string>(), s.state.aesKey, s.state.aesIV);
      return FakeAnswer{json{{"data", {{"jetonConnexionAppliMobile", "NEW-TOKEN"}}}}};
    }
    return FakeAnswer{json{{"data", json::object()}}};
  }

  // Names of the received requests in order, repeats included, so a test can compare the whole
  // sequence at once.
  std::vector<std::string> functions() const {
    std::vector<std::string> out;
    for (const auto& c : server.calls) out.push_back(c.function);
    return out;
  }
  // Finds the first request with this name; for a later repeat, read server.calls directly. It
  // throws if there is none, so a request that was not sent fails the test with its name.
  const json& callData(const std::string& fn) const {
    for (const auto& c : server.calls) {
      if (c.function == fn) return c.payload.at("data");
    }
    throw std::runtime_error("no call " + fn);
  }

 private:
  // Whether the last Identification was an ENT one.
  bool ent_ = false;
};

// The dialog GUID ends up in the page address after bydlg=, where CredentialsFlow looks for it.
ServiceConstants constants() {
  ServiceConstants c;
  c.loginDialogGuid = "11111111-2222-3333-4444-555555555555";
  return c;
}

// Options for an unregistered device on the desktop page; tests change the returned copy for other
// situations.
CredentialsLoginOptions credentials(std::string username, std::string password) {
  CredentialsLoginOptions o;
  o.url = "https://s.example/pronote/professeur.html";
  o.username = std::move(username);
  o.password = std::move(password);
  o.deviceUUID = "device-1";
  o.mobile = false;
  o.constants = constants();
  return o;
}

TEST(Login, CredentialsFlow) {
  LoginServer s;
  s.authExtra = {{"jetonConnexionAppliMobile", "TOKEN-1"}};
  LoginResult r = runSync(s.io, loginCredentials(*s.session, credentials("prof", "secret")));

  // The page is fetched once. What it holds, such as the session number, is needed before the
  // first protocol request.
  ASSERT_EQ(s.server.pages.size(), 1u);
  EXPECT_EQ(s.server.pages[0].url,
            "https://s.example/pronote/professeur.html?fd=1&login=true&"
            "bydlg=11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(s.functions(), (std::vector<std::string>{"FonctionParametres", "Identification",
                                                     "Authentification", "ParametresUtilisateur"}));
  const json& id = s.callData("Identification");
  // deviceAlreadyRegistered was left alone, so the device asks to be registered and describes
  // itself.
  EXPECT_EQ(id["demandeConnexionAppliMobile"], true);
  EXPECT_EQ(id["enConnexionAppliMobile"], false);
  EXPECT_EQ(id["uuidAppliMobile"], "device-1");
  EXPECT_FALSE(id["informationsAppareil"].is_null());
  EXPECT_EQ(s.callData("Authentification")["espace"], 8);

  // The login key has been replaced by the session key decoded from cle.
  EXPECT_EQ(s.session->information.aesKey, Bytes("\x01\x02\x03"));
  EXPECT_EQ(s.session->userResource->name, "M. PROF");
  EXPECT_EQ(s.session->instance.periods.size(), 1u);
  EXPECT_EQ(r.token, "TOKEN-1");
  EXPECT_EQ(r.username, "prof");
  EXPECT_EQ(r.kind, 8);
  // The page name is cut off, which leaves the base address in the form that TokenFlow passes to
  // loginToken.
  EXPECT_EQ(r.url, "https://s.example/pronote");
  EXPECT_EQ(r.navigatorIdentifier, "NAV-SRV");
}

// What the user types against what the account holds, under the two case modes. The account name
// is LoginServer's default, "prof".
struct CaseRule {
  const char* typedUser;
  const char* typedPassword;
  int modeCompLog;
  int modeCompMdp;
  bool accepted;
  // What the account's password is on the server, already in lower case where that matters.
  const char* storedPassword = "secret";
};

TEST(Login, CaseRulesOfUserNameAndPassword) {
  // "Secret" matches the stored "secret" when modeCompMdp is 1, because both sides lower it; with
  // 0 the digests differ and the login is refused. "PROF" behaves the same way under modeCompLog.
  // A final sigma depends on its place in the word, so the password has to be lowered as a whole,
  // not letter by letter.
  const std::vector<CaseRule> cases = {
      {"prof", "Secret", 0, 1, true},
      {"prof", "Secret", 0, 0, false},
      {"PROF", "secret", 1, 0, true},
      {"PROF", "secret", 0, 0, false},
      // Lower case beyond Latin-1, by the full Unicode mapping: Œ, Ÿ, and a final sigma.
      {"prof", "\u0152UVRE-\u0178", 0, 1, true, "\u0153uvre-\u00ff"},
      {"prof", "\u03a3\u0391\u03a3", 0, 1, true, "\u03c3\u03b1\u03c2"},
      {"prof", "\u0152UVRE", 0, 0, false, "\u0153uvre"},
  };
  for (const auto& c : cases) {
    // A login changes both the session and the server, so each case starts with new ones.
    LoginServer s;
    s.secret = c.storedPassword;
    s.modeCompLog = c.modeCompLog;
    s.modeCompMdp = c.modeCompMdp;
    auto run = [&] {
      return runSync(s.io, loginCredentials(*s.session, credentials(c.typedUser, c.typedPassword)));
    };
    if (c.accepted) {
      EXPECT_NO_THROW(run()) << c.typedUser << "/" << c.typedPassword;
      // The identification carries the name as typed.
      EXPECT_EQ(s.callData("Identification")["identifiant"], c.typedUser);
    } else {
      EXPECT_THROW(run(), BadCredentialsError) << c.typedUser << "/" << c.typedPassword;
    }
  }
}

// The device UUID is still set, but a registered device neither asks for registration again nor
// describes itself.
TEST(Login, RegisteredDeviceSendsNoDeviceInformation) {
  LoginServer s;
  auto o = credentials("prof", "secret");
  o.deviceAlreadyRegistered = true;
  runSync(s.io, loginCredentials(*s.session, o));
  const json& id = s.callData("Identification");
  EXPECT_EQ(id["demandeConnexionAppliMobile"], false);
  EXPECT_TRUE(id["informationsAppareil"].is_null());
}

TEST(Login, CredentialsNeedTheDialogGuid) {
  LoginServer s;
  auto o = credentials("prof", "secret");
  o.constants.loginDialogGuid.clear();
  try {
    runSync(s.io, loginCredentials(*s.session, o));
    // Reaching this line means nothing was thrown. An exception of another type is not caught
    // below and fails the test as well.
    ADD_FAILURE() << "signed in without the setting";
  } catch (const ConfigurationError& e) {
    // The message names the setting as written in config.json, and who can provide it.
    EXPECT_EQ(e.name(), "ConfigurationError");
    EXPECT_NE(std::string(e.what()).find("\"bydlg_guid\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("service informatique"), std::string::npos) << e.what();
  }
  // The setting is checked before the page is fetched, so nothing has gone out.
  EXPECT_TRUE(s.server.pages.empty());
}

TEST(Login, TokenFlow) {
  LoginServer s;
  // The token takes the password's place in the key, so the account's secret has to equal it.
  s.secret = "TOKEN-OLD";
  s.authExtra = {{"jetonConnexionAppliMobile", "TOKEN-NEW"}};
  s.login = "prof.login";
  TokenLoginOptions o;
  o.url = "https://s.example/pronote";
  o.username = "prof";
  o.token = "TOKEN-OLD";
  o.deviceUUID = "device-1";
  LoginResult r = runSync(s.io, loginToken(*s.session, o));
  // A token sign-in uses the mobile page and sends the appliMobile cookie.
  EXPECT_EQ(s.server.pages.at(0).url,
            "https://s.example/pronote/mobile.professeur.html?fd=1&login=true");
  EXPECT_EQ(s.server.pages.at(0).headers.at(0),
            (std::pair<std::string, std::string>{"Cookie", "appliMobile=1"}));
  const json& id = s.callData("Identification");
  // The opposite of a first password login: the device signs in as a known one and does not ask
  // for registration.
  EXPECT_EQ(id["enConnexionAppliMobile"], true);
  EXPECT_EQ(id["demandeConnexionAppliMobile"], false);
  EXPECT_FALSE(id["informationsAppareil"].is_null());
  // The answer brings a new token, which the result has to carry instead of the one used to sign
  // in; the name also comes from the server, not from the options.
  EXPECT_EQ(r.token, "TOKEN-NEW");
  EXPECT_EQ(r.username, "prof.login");
}

TEST(Login, EntTicketFlow) {
  LoginServer s;
  // The same text as in the page's Start call: in ENT flows the name and the secret come from the
  // page, not from the user.
  s.secret = "Ent-Key";
  CASLoginOptions o;
  // The slash at the end must not be doubled when the page name is added; the address checked
  // below has a single one.
  o.url = "https://s.example/pronote/";
  o.identifiant = "ST-42";
  o.deviceUUID = "device-1";
  o.deviceAlreadyRegistered = true;
  LoginResult r = runSync(s.io, loginCAS(*s.session, o));
  EXPECT_EQ(s.server.pages.at(0).url,
            "https://s.example/pronote/professeur.html?identifiant=ST-42");
  EXPECT_EQ(s.server.pages.at(0).headers.at(1).second, std::string(kDesktopUserAgent));
  const json& id = s.callData("Identification");
  EXPECT_EQ(id["identifiant"], "ENT-LOGIN");
  EXPECT_EQ(id["pourENT"], true);
  // Here the members are missing altogether, whereas RegisteredDeviceSendsNoDeviceInformation
  // expects informationsAppareil to be null.
  EXPECT_FALSE(id.contains("uuidAppliMobile"));
  EXPECT_FALSE(id.contains("informationsAppareil"));
  EXPECT_EQ(r.username, "ENT-LOGIN");
}

TEST(Login, CapturedPageFlowLowerCasesOnlyTheSecret) {
  LoginServer s;
  s.secret = "Ent-Key";
  // The secret is lowered to "ent-key" on both sides before hashing, while the name is still sent
  // as ENT-LOGIN.
  s.modeCompMdp = 1;
  LoginResult r =
      runSync(s.io, loginCASFromHTML(*s.session, s.server.page, "https://s.example/pronote",
                                     "device-2", std::string("NAV-GIVEN"), false, {}));
  // The caller hands over the page, so none is fetched.
  EXPECT_TRUE(s.server.pages.empty());
  const json& id = s.callData("Identification");
  EXPECT_EQ(id["identifiant"], "ENT-LOGIN");
  EXPECT_EQ(id["uuidAppliMobile"], "device-2");
  EXPECT_EQ(id["demandeConnexionAppliMobile"], true);
  // The given navigator identifier goes out with the first request.
  EXPECT_EQ(s.callData("FonctionParametres")["identifiantNav"], "NAV-GIVEN");
  EXPECT_EQ(r.url, "https://s.example/pronote");
}

TEST(Login, MissingCalendarIsAskedAgainAtTheEnd) {
  LoginServer s;
  s.withGeneral = false;
  runSync(s.io, loginCredentials(*s.session, credentials("prof", "secret")));
  EXPECT_EQ(s.functions(),
            (std::vector<std::string>{"FonctionParametres", "Identification", "Authentification",
                                      "ParametresUtilisateur", "FonctionParametres"}));
  // The fifth request carries order 9, which fits requests taking the odd numbers 1, 3, 5, 7, 9.
  EXPECT_EQ(s.server.calls.back().order, 9);
  EXPECT_EQ(s.session->instance.periods.size(), 1u);
}

TEST(Login, RefusedAccessStopsTheLogin) {
  LoginServer s;
  // The credentials are right and the answer holds a valid session key, yet the access code alone
  // has to end the login before the user is loaded.
  s.authExtra = {{"Acces", 6}};
  EXPECT_THROW(runSync(s.io, loginCredentials(*s.session, credentials("prof", "secret"))),
               AccountDisabledError);
  EXPECT_FALSE(s.session->user);
}

TEST(Login, DoubleAuthenticationThenFinish) {
  LoginServer s;
  // Action 3 asks for a PIN, so the login stops with a SecurityError although the credentials were
  // accepted.
  s.authExtra = {{"actionsDoubleAuth", {{"_T", 26}, {"V", "[3]"}}},
                 {"jetonConnexionAppliMobile", "OLD"}};
  // Declared outside the try block because the steps after it work with the handle taken from the
  // exception.
  SecurityHandle handle;
  try {
    runSync(s.io, loginCredentials(*s.session, credentials("prof", "secret")));
    FAIL() << "no security step";
  } catch (const SecurityError& e) {
    EXPECT_STREQ(e.what(), "You're asked to custom your security methods");
    handle = e.handle;
  }
  EXPECT_TRUE(handle.shouldEnterPIN);
  EXPECT_EQ(handle.context.initialUsername, "prof");

  // The limit of 30 characters is inclusive: 30 pass and 31 are refused.
  EXPECT_TRUE(runSync(s.io, securitySource(*s.session, std::string(30, 'x'))));
  EXPECT_THROW(runSync(s.io, securitySource(*s.session, std::string(31, 'x'))),
               SecuritySourceTooLongError);
  EXPECT_EQ(s.callData("SecurisationCompteDoubleAuth")["libelle"], std::string(30, 'x'));

  // Counted so that the save is shown to send exactly one request.
  std::size_t before = s.server.calls.size();
  runSync(s.io, securitySave(*s.session, handle, {.pin = "1234", .deviceName = "Brivel ABCD"}));
  EXPECT_EQ(s.server.calls.size(), before + 1);
  // The PIN travels encrypted; the server gets "1234" back with the session key received during
  // the login.
  EXPECT_EQ(s.pinReceived, "1234");
  const json& saved = s.server.calls.back().payload.at("data");
  EXPECT_EQ(saved["action"], 3);
  EXPECT_EQ(saved["avecIdentification"], true);
  EXPECT_EQ(saved["strIdentification"], "Brivel ABCD");
  // No mode was given to the save, so the member is left out rather than sent with a default.
  EXPECT_FALSE(saved.contains("mode"));

  // Completes the interrupted login from the handle's context, so it has to come after the save.
  // The login's answer held the token "OLD", and the one returned by the save must replace it.
  LoginResult r =
      runSync(s.io, finishLoginManually(*s.session, handle.context.authentication,
                                        handle.context.identity, handle.context.initialUsername));
  EXPECT_EQ(r.token, "NEW-TOKEN");
  EXPECT_EQ(s.session->user->name, "M. PROF");
}

TEST(Login, TooLongSourceSendsNothing) {
  LoginServer s;
  try {
    runSync(s.io, securitySource(*s.session, std::string(31, 'x')));
    FAIL();
  } catch (const SecuritySourceTooLongError& e) {
    EXPECT_STREQ(e.what(), "The source name is too long, limited to 30 characters");
  }
  // The length is checked before anything is sent, so the server sees no request.
  EXPECT_TRUE(s.server.calls.empty());
}

}  // namespace
}  // namespace brivel::pronote
