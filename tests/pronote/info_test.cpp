/*
 * Follows the path from an instance address to a usable session: cleaning the address, fetching
 * and reading the start page, sending the IV, then decoding the instance parameters and the
 * user's. Pages and answers come from fixtures or inline text through a fake fetcher or server, so
 * no network is involved. The steps build on one another: the page gives the version and key
 * material, the instance parameters give the periods, and the user's tabs refer to those periods
 * by id. Failure cases pin the exception type that reaches the caller.
 */
#include "pronote/info.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "protocol_fake_server.hpp"
#include "rsa_test_key.hpp"

namespace brivel::pronote {
namespace {

using testing::FakeAnswer;
using testing::FakeServer;
using testing::runSync;

// Binary mode keeps the bytes as stored, without line-ending translation on platforms that do it.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BRIVEL_FIXTURES) + "/pronote/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The query, the fragment, a trailing slash and a final .html page are dropped, and scheme and
// host are lowered. The port and ordinary path segments stay, so /a/b is kept whole.
TEST(Info, CleanURL) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://demo.index-education.net/pronote/professeur.html?login=true#top",
       "https://demo.index-education.net/pronote"},
      {"https://demo.index-education.net/pronote/", "https://demo.index-education.net/pronote"},
      {"HTTPS://Demo.Example:8443/pronote/mobile.eleve.html", "https://demo.example:8443/pronote"},
      {"https://demo.example", "https://demo.example"},
      {"https://demo.example/?x=1", "https://demo.example"},
      {"http://demo.example/a/b", "http://demo.example/a/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanURL(in), out) << in;
  // Without a scheme the text is rejected rather than completed with a guessed one.
  EXPECT_THROW(cleanURL("demo.example/pronote"), std::invalid_argument);
}

// Builds a fetcher that gives the same page with status 200 to any request and, if asked, records
// the request first. The captures live in the closure, not in the coroutine frame, so the fetcher
// must stay alive until the awaitable finishes, and so must the vector behind seen.
net::Fetcher servePage(std::string page, std::vector<net::FetchRequest>* seen = nullptr) {
  return [page, seen](net::FetchRequest r) -> asio::awaitable<net::FetchResponse> {
    if (seen) seen->push_back(r);
    co_return net::FetchResponse{200, page, {}};
  };
}

TEST(Info, SessionInformationReadsTheTeacherPage) {
  asio::io_context io;
  std::vector<net::FetchRequest> seen;
  SessionInformationOptions options;
  options.base = "https://school.example/pronote";
  options.cookies = {"a=1", "b=2"};
  // The value contains a space and an ampersand to prove the escaping: unescaped, "2&3" would
  // split into a second parameter.
  options.params = {{"fd", "1"}, {"identifiant", "ST-1 2&3"}};
  options.mobile = false;
  // A key supplied through the constants is the one the session records, and rsaFromConstants
  // remembers that origin because the IV is later formatted differently for it.
  options.constants.rsaModulus = "ABCDEF";
  options.constants.rsaExponent = "010001";
  PageSession page =
      runSync(io, sessionInformation(options, servePage(fixture("teacher_page.html"), &seen)));

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url,
            "https://school.example/pronote/professeur.html?fd=1&identifiant=ST-1%202%263");
  EXPECT_EQ(seen[0].redirect, "manual");
  // Cookies are joined with "; " into one header, and the mobile user agent is sent even though
  // the desktop page is requested.
  EXPECT_EQ(seen[0].headers, (net::HeaderPairs{{"Cookie", "a=1; b=2"},
                                               {"User-Agent", std::string(kMobileUserAgent)}}));

  EXPECT_EQ(page.version, (Version{2024, 3, 9}));
  const SessionInformation& s = page.information;
  EXPECT_EQ(s.url, "https://school.example/pronote");
  EXPECT_EQ(s.id, 812345);
  EXPECT_EQ(s.accountKind, 8);
  EXPECT_FALSE(s.demo);
  EXPECT_TRUE(s.rsaFromConstants);
  EXPECT_EQ(s.rsaModulus, "ABCDEF");
  // The IV is ready at this point, 16 bytes as one AES block requires, while the AES key is still
  // empty.
  EXPECT_EQ(s.aesIV.size(), 16u);
  EXPECT_TRUE(s.aesKey.empty());
  EXPECT_FALSE(s.skipEncryption);
  EXPECT_FALSE(s.skipCompression);
  EXPECT_EQ(s.tokenNumber, "ENT-LOGIN");
  EXPECT_EQ(s.tokenKey, "ent-Secret");
  EXPECT_EQ(s.order, 0);
}

// One options object is changed step by step. The first address shows that mobile is the default;
// turning it off removes the "mobile." prefix. The kind selects the page: 6 gives eleve.html, 7
// gives parent.html.
TEST(Info, PageAddressAndCookieHeaderByOptions) {
  SessionInformationOptions options;
  options.base = "https://s.example";
  options.kind = 6;
  EXPECT_EQ(sessionPageAddress(options), "https://s.example/mobile.eleve.html");
  options.kind = 7;
  options.mobile = false;
  EXPECT_EQ(sessionPageAddress(options), "https://s.example/parent.html");

  asio::io_context io;
  std::vector<net::FetchRequest> seen;
  options.kind = 8;
  options.userAgent = "UA";
  runSync(io, sessionInformation(options, servePage(fixture("teacher_page.html"), &seen)));
  // No cookies still sends the header, empty.
  EXPECT_EQ(seen.at(0).headers, (net::HeaderPairs{{"Cookie", ""}, {"User-Agent", "UA"}}));
}

// The page says what is switched on while the record stores what is skipped, so the sense is
// inverted: a true flag gives skip false, and an absent flag gives skip true. With no constants
// passed, the RSA key comes from the page.
TEST(Info, FlagsFrom2025AndPageKey) {
  PageSession page = sessionInformationFromHTML(fixture("page_2025.html"), "https://x.example", {});
  EXPECT_EQ(page.version, (Version{2025, 1, 3}));
  const SessionInformation& s = page.information;
  EXPECT_EQ(s.id, 77);
  EXPECT_TRUE(s.demo);
  EXPECT_FALSE(s.rsaFromConstants);
  EXPECT_EQ(s.rsaModulus, "C0FFEE");
  EXPECT_FALSE(s.skipEncryption);  // CrA true
  EXPECT_TRUE(s.skipCompression);  // CoA absent
  EXPECT_TRUE(s.http);
  EXPECT_FALSE(s.tokenNumber);
}

// Holds the expected error as a name because EXPECT_THROW needs a type fixed at compile time,
// which a table row cannot supply.
struct PageErrorCase {
  const char* file;
  std::string error;
};

TEST(Info, PageFailuresByText) {
  const std::vector<PageErrorCase> cases = {
      {"suspended_without_version.html", "PageUnavailableError"},
      {"suspended.html", "SuspendedIPError"},
      {"busy.html", "BusyPageError"},
      {"unavailable.html", "PageUnavailableError"},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    try {
      runSync(io, sessionInformation({.base = "https://s.example"}, servePage(fixture(c.file))));
      ADD_FAILURE() << c.file << " accepted";
    } catch (const PronoteError& e) {
      // Only PronoteError is caught, so an exception of another family escapes and fails the test
      // instead of being compared by name.
      EXPECT_EQ(e.name(), c.error) << c.file;
    }
  }
  asio::io_context io;
  // A readable version is not enough: without a Start call the page counts as unavailable.
  EXPECT_THROW(runSync(io, sessionInformation({.base = "https://s.example"},
                                              servePage("<b>PRONOTE 2024.3.9</b>"))),
               PageUnavailableError);
}

// Reading HTML directly lets the underlying error through. The suspended page need only give some
// std::runtime_error here, while the fetching path above must report SuspendedIPError, and a
// broken Start object surfaces as the JSON library's own parse_error.
TEST(Info, CapturedPageFailuresAreRaisedAsTheyArose) {
  EXPECT_THROW(sessionInformationFromHTML(fixture("suspended_without_version.html"), "u", {}),
               PageUnavailableError);
  EXPECT_THROW(sessionInformationFromHTML(fixture("suspended.html"), "u", {}), std::runtime_error);
  EXPECT_THROW(
      sessionInformationFromHTML("<b>PRONOTE 2024.3.9</b>Start({h:1,)}catch(e){}", "u", {}),
      json::parse_error);
}

// Mixes a bare, a double-quoted and a single-quoted key with irregular spacing. Quoting must not
// alter values: '1' stays text while 8 stays a number.
TEST(Info, StartObjectQuotesKeysAndTurnsSingleQuotes) {
  json start = pageStartObject("x Start ({ h : '1', \"a\":8,\n 'b_2':[1,2] })}catch(e){}");
  EXPECT_EQ(start, (json{{"h", "1"}, {"a", 8}, {"b_2", {1, 2}}}));
}

// Prepares a session whose two flags choose the form in which the IV is sent. The IV is 32 hex
// digits, hence 16 bytes, and the key is a test key, so the encrypted forms can be decrypted
// again.
SessionInformation ivInformation(bool fromConstants, bool http, const testing::RsaTestKey& key) {
  SessionInformation s;
  s.aesIV = fromHex("0f0e0d0c0b0a09080706050403020100");
  s.rsaFromConstants = fromConstants;
  s.http = http;
  s.rsaModulus = key.modulusHex();
  s.rsaExponent = key.exponentHex();
  return s;
}

TEST(Info, ClientIvForms) {
  testing::RsaTestKey key;
  SessionInformation plain = ivInformation(true, false, key);
  std::string field = clientIvField(plain);
  // Without http the IV is only base64 encoded: 16 bytes need six groups of three, and six groups
  // of four characters make 24.
  EXPECT_EQ(field.size(), 24u);
  EXPECT_EQ(base64Decode(field), plain.aesIV);

  SessionInformation builtIn = ivInformation(true, true, key);
  field = clientIvField(builtIn);
  // With the key from the constants the encrypted text is folded every 64 characters. The first
  // CRLF is at 64, the second line starts at 66, and 64 more characters put the next CRLF at 130.
  std::size_t crlf = field.find("\r\n");
  EXPECT_EQ(crlf, 64u);
  EXPECT_EQ(field.find("\r\n", 66), 130u);
  EXPECT_EQ(key.decrypt(base64Decode(field)), builtIn.aesIV);

  SessionInformation pageKey = ivInformation(false, true, key);
  field = clientIvField(pageKey);
  EXPECT_EQ(field.find('\n'), std::string::npos);
  // With the page's key the text stays on one line. A 128-byte RSA block needs 43 base64 groups,
  // and 43 times 4 is 172.
  EXPECT_EQ(field.size(), 172u);
  EXPECT_EQ(key.decrypt(base64Decode(field)), pageKey.aesIV);

  // The same session worked a moment ago, so the missing modulus alone causes the
  // ConfigurationError.
  builtIn.rsaModulus.clear();
  EXPECT_THROW(clientIvField(builtIn), ConfigurationError);
}

class InstanceParametersTest : public ::testing::Test {
 protected:
  // A fixed today keeps the fallbacks repeatable. It is one day before the answer's JourOuvre of
  // 02/10/2025, so the tests can tell a decoded date from a fallback.
  Clock clock = [] { return localDate(2025, 10, 1); };
};

// Mixes list forms on purpose: ListePeriodes is a bare array, while ListeHeuresFin and
// listeJoursFeries are wrapped in an object with their content under V. The decoder has to accept
// both. DomainesFrequences and LibellesFrequences are matched by position, with slot 0 holding
// nothing useful.
json generalAnswer() {
  return json::parse(R"({
    "identifiantNav": "NAV-1",
    "General": {
      "versionPN": "2024.3.9",
      "JourOuvre": {"_T": 7, "V": "02/10/2025"},
      "PremierLundi": {"_T": 7, "V": "01/09/2025"},
      "PremiereDate": {"_T": 7, "V": "01/09/2025"},
      "DerniereDate": {"_T": 7, "V": "04/07/2026"},
      "ListeHeuresFin": {"_T": 24, "V": [{"G": 0, "L": "08h55"}, {"G": 1, "L": "09h50"}]},
      "ListePeriodes": [
        {"N": "P1", "G": 2, "L": "Trimestre 1", "dateDebut": {"_T": 7, "V": "01/09/2025"},
         "dateFin": {"_T": 7, "V": "30/11/2025"}}
      ],
      "listeJoursFeries": {"_T": 24, "V": [
        {"N": "H1", "L": "Toussaint", "dateDebut": {"_T": 7, "V": "18/10/2025"},
         "dateFin": {"_T": 7, "V": "02/11/2025"}}
      ]},
      "DomainesFrequences": [null, {"_T": 8, "V": "[1,3..4]"}, {"_T": 8, "V": "[2]"}],
      "LibellesFrequences": ["", "Q1", "Q2"],
      "PlacesParJour": 20
    }
  })");
}

TEST_F(InstanceParametersTest, InstanceParametersFromGeneral) {
  InstanceParameters p = decodeInstanceParameters(generalAnswer(), std::nullopt, clock);
  EXPECT_EQ(p.version, (Version{2024, 3, 9}));
  EXPECT_EQ(p.firstMonday, localDate(2025, 9, 1));
  EXPECT_EQ(p.nextBusinessDay, localDate(2025, 10, 2));
  EXPECT_EQ(p.lastDate, localDate(2026, 7, 4));
  EXPECT_EQ(p.navigatorIdentifier, "NAV-1");
  EXPECT_EQ(p.endings, (std::vector<std::string>{"08h55", "09h50"}));
  ASSERT_EQ(p.periods.size(), 1u);
  EXPECT_EQ(p.periods[0].id, "P1");
  EXPECT_EQ(p.periods[0].kind, 2);
  EXPECT_EQ(p.periods[0].endDate, localDate(2025, 11, 30));
  ASSERT_EQ(p.holidays.size(), 1u);
  EXPECT_EQ(p.holidays[0].name, "Toussaint");
  // The range "[1,3..4]" expands to weeks 1, 3 and 4 and "[2]" adds week 2, which makes four
  // entries. Week 3 takes its label from slot 1, and week 2 belongs to fortnight 2.
  EXPECT_EQ(p.weekFrequencies.size(), 4u);
  EXPECT_EQ(p.weekFrequencies.at(3).label, "Q1");
  EXPECT_EQ(p.weekFrequencies.at(2).fortnight, 2);
  EXPECT_EQ(p.blocksPerDay, 20);
  // Records round-trip through JSON.
  EXPECT_EQ(json(json(p).get<InstanceParameters>()), json(p));
}

// When General is absent, the version is read from the top level, the first Monday falls back to
// the clock and the lists stay empty. The navigator identifier passed by the caller fills the gap.
// With no version either, the result is a default Version.
TEST_F(InstanceParametersTest, InstanceParametersWithoutGeneral) {
  InstanceParameters p = decodeInstanceParameters(json{{"versionPN", "2025.1.3"}}, "GIVEN", clock);
  EXPECT_EQ(p.version, (Version{2025, 1, 3}));
  EXPECT_EQ(p.firstMonday, clock());
  EXPECT_TRUE(p.periods.empty());
  EXPECT_EQ(p.navigatorIdentifier, "GIVEN");
  EXPECT_EQ(decodeInstanceParameters(json::object(), std::nullopt, clock).version, Version{});
}

// A session and a fake server that start from the same state, so both sides agree on the IV. The
// io_context is declared first and is therefore destroyed last, after the session created on its
// executor.
struct SessionFixture {
  asio::io_context io;
  FakeServer server;
  std::shared_ptr<SessionHandle> session;
  SessionFixture() {
    server.state.url = "https://s.example";
    server.state.id = 5;
    server.state.accountKind = 8;
    server.state.aesIV = Bytes(16, 'i');
    session = createSessionHandle(io.get_executor(), server.fetcher());
    session->information = server.state;
    session->instance.version = {2024, 3, 9};
  }
};

TEST_F(InstanceParametersTest, InstanceParametersRequestCarriesIvUnderBothKeys) {
  SessionFixture f;
  f.session->information.rsaFromConstants = true;
  f.session->clock = clock;
  f.server.handler = [](FakeServer&, const std::string&, const json&) {
    return FakeAnswer{json{{"data", json::object()}}};  // no General, no version
  };
  InstanceParameters p = runSync(f.io, instanceParameters(*f.session, std::nullopt));
  const json& sent = f.server.calls.at(0).payload;
  EXPECT_EQ(f.server.calls.at(0).function, "FonctionParametres");
  // The content is sent under both names because instance versions differ in which one they use.
  EXPECT_EQ(sent["data"], sent["donnees"]);
  // With no navigator identifier to pass, the key is still present and holds null.
  EXPECT_TRUE(sent["data"]["identifiantNav"].is_null());
  EXPECT_EQ(base64Decode(sent["data"]["Uuid"].get<std::string>()), Bytes(16, 'i'));
  // No version in the answer keeps the page's, so key names do not change under the session.
  EXPECT_EQ(p.version, (Version{2024, 3, 9}));
}

json userAnswer() {
  return json::parse(R"({
    "ressource": {
      "N": "T1", "G": 3, "L": "M. DUPONT",
      "Etablissement": {"V": {"N": "E1", "L": "College Victor Hugo"}},
      "avecPhoto": true,
      "estDirecteur": true,
      "listeOngletsPourPeriodes": {"_T": 24, "V": [
        {"G": 13, "periodeParDefaut": {"V": {"N": "P2"}},
         "listePeriodes": {"V": [{"N": "P1"}, {"N": "P9"}, {"N": "P2"}]}}
      ]}
    },
    "autorisations": {
      "AvecDiscussion": true, "AvecDiscussionEleves": true, "AvecDiscussionParents": false,
      "AvecDiscussionAvancee": true, "tailleMaxRenduTafEleve": 4096,
      "listeOnglets": [{"G": 1, "Onglet": [{"G": 2, "Onglet": [{"G": 3}]}, {"G": 4}]}, {"G": 5}]
    }
  })");
}

TEST(Info, UserParametersDecoding) {
  SessionFixture f;
  f.session->information.aesKey = "key";
  // Tabs refer to periods by id only, so the session must already hold the instance's periods
  // before the user is decoded.
  f.session->instance.periods = {Period{"P1", 1, "T1"}, Period{"P2", 1, "T2"}};
  UserParameters u = decodeUserParameters(userAnswer(), *f.session);
  EXPECT_EQ(u.id, "T1");
  EXPECT_EQ(u.name, "M. DUPONT");
  // This answer has no listeRessources, so the account itself becomes the single resource.
  ASSERT_EQ(u.resources.size(), 1u);
  const UserResource& r = u.resources[0];
  EXPECT_EQ(r.establishmentName, "College Victor Hugo");
  EXPECT_FALSE(r.className);
  ASSERT_TRUE(r.profilePicture);
  EXPECT_EQ(r.profilePicture->name, "photo.jpg");
  EXPECT_NE(r.profilePicture->url.find("/FichiersExternes/"), std::string::npos);
  EXPECT_TRUE(r.isDirector);
  EXPECT_FALSE(r.isDelegate);
  const ResourceTab& tab = r.tabs.at(13);
  ASSERT_TRUE(tab.defaultPeriod);
  EXPECT_EQ(tab.defaultPeriod->id, "P2");
  ASSERT_EQ(tab.periods.size(), 2u);  // P9 is unknown and dropped
  EXPECT_EQ(tab.periods[1].id, "P2");

  const Authorizations& a = u.authorizations;
  EXPECT_TRUE(a.canReadDiscussions);
  EXPECT_TRUE(a.canDiscuss);
  EXPECT_TRUE(a.canDiscussWithStudents);
  EXPECT_FALSE(a.canDiscussWithParents);
  EXPECT_TRUE(a.hasAdvancedDiscussionEditor);
  EXPECT_EQ(a.maxAssignmentFileUploadSize, 4096);
  // The nested tabs are flattened with each parent ahead of its children: 1, then 2 and its child
  // 3, then 4, and finally 5.
  EXPECT_EQ(a.tabs, (std::vector<int>{1, 2, 3, 4, 5}));
}

// The ban overrides the individual rights even when they are sent as true, yet reading remains
// allowed. Reading itself depends on AvecDiscussion, so an empty object grants nothing.
TEST(Info, ForbiddenDiscussionTurnsOffEveryDiscussionRight) {
  Authorizations a = decodeAuthorizations(
      json{{"AvecDiscussion", true}, {"discussionInterdit", true}, {"AvecDiscussionEleves", true}});
  EXPECT_TRUE(a.canReadDiscussions);
  EXPECT_FALSE(a.canDiscuss);
  EXPECT_FALSE(a.canDiscussWithStudents);
  EXPECT_FALSE(decodeAuthorizations(json::object()).canReadDiscussions);
}

// For a parent account the resources are the listed children, not the parent: the id selected at
// the end is C1, not P. Selecting by index needs a stored user and an index inside its list,
// otherwise std::out_of_range is thrown.
TEST(Info, ParentAccountsListTheirChildren) {
  SessionFixture f;
  f.session->information.accountKind = 7;
  json data = {{"ressource",
                {{"N", "P"},
                 {"G", 4},
                 {"L", "Parent"},
                 {"listeRessources",
                  {{{"N", "C1"}, {"G", 4}, {"L", "Enfant"}, {"classeDEleve", {{"L", "5B"}}}}}}}}};
  UserParameters u = decodeUserParameters(data, *f.session);
  ASSERT_EQ(u.resources.size(), 1u);
  EXPECT_EQ(u.resources[0].className, "5B");
  EXPECT_THROW(use(*f.session, 0), std::out_of_range);  // no user stored yet
  f.session->user = u;
  EXPECT_THROW(use(*f.session, 1), std::out_of_range);
  use(*f.session, 0);
  EXPECT_EQ(f.session->userResource->id, "C1");
}

TEST(Info, InstanceDescription) {
  asio::io_context io;
  std::vector<net::FetchRequest> seen;
  std::string body = R"({"nomEtab":"Lycee","version":[2024,3,9],"date":"2025-09-05",
    "espaces":[{"nom":"Professeurs","URL":"professeur.html"}],
    "CAS":{"actif":true,"casURL":"https://ent.example/cas","jetonCAS":"TOK"}})";
  ServiceConstants constants;
  constants.mobileAppId = "0D264427-EEFD-4E2A-8A5E-1234567890AB";
  InstanceInformation info = runSync(
      io, instance("https://s.example/pronote/eleve.html", servePage(body, &seen), constants));
  // The page name eleve.html is stripped before infoMobileApp.json is appended, and the id comes
  // from the constants.
  EXPECT_EQ(seen.at(0).url,
            "https://s.example/pronote/infoMobileApp.json?id=0D264427-EEFD-4E2A-8A5E-1234567890AB");
  EXPECT_EQ(info.name, "Lycee");
  EXPECT_EQ(info.accounts.at(0).path, "professeur.html");
  EXPECT_EQ(info.casURL, "https://ent.example/cas");
  EXPECT_EQ(info.casToken, "TOK");
  // A date sent without a time is read as midnight.
  EXPECT_EQ(formatDateTime(*info.date), "05/09/2025 00:00");

  InstanceInformation direct = decodeInstanceInformation(json::parse(R"({"CAS":{"actif":false}})"));
  // An inactive CAS block leaves the address unset rather than empty.
  EXPECT_FALSE(direct.casURL);
  EXPECT_THROW(runSync(io, instance("https://s.example", servePage("<html>"), constants)),
               json::parse_error);
  // The constants are empty here, so there is no application id to ask with and the call fails as
  // a configuration error although the body is valid.
  EXPECT_THROW(runSync(io, instance("https://s.example", servePage(body), {})), ConfigurationError);
}

}  // namespace
}  // namespace brivel::pronote
