/*
 * Exercises the message layer between a session and the server: order numbers, payload compression
 * and encryption, envelopes, error mapping, attachment links and navigation. Part of the tests
 * send through a fake server that holds its own copy of the session state, so both sides must
 * agree on key, IV, flags and version. The others call the encoding and decoding functions
 * directly. The order counter is the state that links successive requests, and it must advance in
 * step with the server even after failures.
 */
#include "pronote/framing.hpp"

#include <gtest/gtest.h>

#include "pronote/presence.hpp"
#include "protocol_fake_server.hpp"

namespace brivel::pronote {
namespace {

using testing::FakeAnswer;
using testing::FakeServer;
using testing::runSync;

// Sixteen bytes, the AES block size, shared by the client and the fake server.
const Bytes kSessionIv = fromHex("00112233445566778899aabbccddeeff");

// The starting state given to both ends. The url, account kind and id reappear in the request
// address, and aesKey keeps its default unless a test sets it.
SessionInformation baseInformation() {
  SessionInformation info;
  info.url = "https://school.example/pronote";
  info.id = 4242;
  info.accountKind = 8;
  info.aesIV = kSessionIv;
  return info;
}

// A client session wired to a fake server. Members are destroyed in reverse order, so the session
// goes before the server and the io_context it was created with.
struct Fixture {
  asio::io_context io;
  FakeServer server;
  std::shared_ptr<SessionHandle> session;

  // Version and session state are set on both ends, because the version decides the member names
  // in the envelope and a mismatch would make requests unreadable.
  explicit Fixture(Version version = {2024, 3, 9}) {
    server.state = baseInformation();
    server.version = version;
    session = createSessionHandle(io.get_executor(), server.fetcher());
    session->information = baseInformation();
    session->instance.version = version;
  }
  // The qualified name is required: a plain send would find this member function instead of the
  // one in the namespace. The coroutine is run to its end before returning.
  json send(const std::string& function, json payload) {
    return runSync(io, pronote::send(*session, function, std::move(payload)));
  }
};

TEST(Framing, FirstRequestUsesZeroIvAndItsAnswerTheSessionIv) {
  Fixture f;
  // Echoing the payload shows that the accented text survives encoding and decoding in both
  // directions.
  f.server.handler = [](FakeServer&, const std::string&, const json& payload) {
    return FakeAnswer{json{{"data", {{"echo", payload}}}}};
  };
  json answer = f.send("FonctionParametres", json{{"data", {{"x", "\xc3\xa9t\xc3\xa9"}}}});
  EXPECT_EQ(answer["data"]["echo"]["data"]["x"], "\xc3\xa9t\xc3\xa9");

  const auto& call = f.server.calls.at(0);
  // "1" under MD5("") and a zero IV: the value computed with the openssl command line.
  EXPECT_EQ(call.envelope["numeroOrdre"], "3fa959b13967e0ef176069e01e23c8d7");
  // The path ends with account kind 8, session id 4242 and the encrypted order number, the same
  // value as in the envelope.
  EXPECT_EQ(call.url,
            "https://school.example/pronote/appelfonction/8/4242/3fa959b13967e0ef176069e01e23c8d7");
  EXPECT_EQ(call.order, 1);
  // The counter holds the last number used: the request took 1 and its answer 2. The next request
  // therefore goes out as 3 and leaves the counter at 4.
  EXPECT_EQ(f.session->information.order, 2);

  f.send("Second", json::object());
  EXPECT_EQ(f.server.calls.at(1).order, 3);
  // From the second request on, the order number is encrypted under the session IV.
  EXPECT_EQ(f.server.calls.at(1).envelope["numeroOrdre"], encryptAES("3", "", kSessionIv));
  EXPECT_EQ(f.session->information.order, 4);
}

// An answer that arrives uses up a number even if it cannot be decoded: Broken takes 1 and 2, Next
// 3 and 4. When the transport fails there is no answer to count, so Lost takes only 5 and After is
// sent as 6. Counting differently would put every later request out of step with the server.
TEST(Framing, OrderAdvancesTwiceAfterUndecodableAnswerAndOnceAfterTransportFailure) {
  Fixture f;
  f.server.handler = [](FakeServer&, const std::string& function, const json&) {
    // The second member is sent as the raw body, bypassing the encoding of a payload.
    if (function == "Broken") return FakeAnswer{{}, std::string("not json at all")};
    return FakeAnswer{json{{"data", json::object()}}};
  };
  EXPECT_THROW(f.send("Broken", json::object()), UnexpectedAnswerError);
  f.send("Next", json::object());
  EXPECT_EQ(f.server.calls.at(1).order, 3);

  f.server.failTransport = true;
  EXPECT_THROW(f.send("Lost", json::object()), std::runtime_error);
  EXPECT_EQ(f.session->information.order, 5);
  f.server.failTransport = false;
  f.send("After", json::object());
  EXPECT_EQ(f.server.calls.back().order, 6);
}

TEST(Framing, PlainPayloadWhenCompressionAndEncryptionAreSkipped) {
  Fixture f;
  f.session->information.skipCompression = f.session->information.skipEncryption = true;
  // The fake server needs the same flags, as it reads the request and writes its answer according
  // to its own state.
  f.server.state.skipCompression = f.server.state.skipEncryption = true;
  f.server.handler = [](FakeServer&, const std::string&, const json&) {
    return FakeAnswer{json{{"data", {{"ok", true}}}}};
  };
  EXPECT_EQ(f.send("Plain", json{{"data", {{"a", 1}}}})["data"]["ok"], true);
  const json& envelope = f.server.calls.at(0).envelope;
  // With both steps skipped the envelope carries the JSON object itself, not a string. The order
  // number is still encrypted, with the same value as in the first test.
  EXPECT_EQ(envelope["donneesSec"], (json{{"data", {{"a", 1}}}}));
  EXPECT_EQ(envelope["numeroOrdre"], "3fa959b13967e0ef176069e01e23c8d7");
}

// With just one step skipped the payload is still a string, either encrypted or compressed.
// Requests and responses are checked apart because they are not compressed the same way.
TEST(Framing, EachSkipFlagAloneRoundTrips) {
  for (auto [skipCompression, skipEncryption] : {std::pair{true, false}, std::pair{false, true}}) {
    SessionInformation info = baseInformation();
    info.aesKey = "k";
    info.skipCompression = skipCompression;
    info.skipEncryption = skipEncryption;
    json payload = {{"data", {{"texte", "\xc3\xa9t\xc3\xa9"}}}};
    json sent = encodeRequestPayload(info, payload, false);
    ASSERT_TRUE(sent.is_string());
    EXPECT_EQ(decodeRequestPayload(info, sent, false), payload);
    EXPECT_EQ(decodeResponsePayload(info, encodeResponsePayload(info, payload)), payload);
  }
}

// Request compression is hex-then-deflate; the compressed request of "{}" is fixed bytes.
TEST(Framing, CompressedUnencryptedRequestIsHexOfDeflatedHex) {
  SessionInformation info = baseInformation();
  info.skipEncryption = true;
  // Without encryption the compressed hex text is sent as it is, so decompressing it directly
  // gives back the JSON.
  EXPECT_EQ(encodeRequestPayload(info, json::object(), true), compressToHex("{}"));
  EXPECT_EQ(decompressFromHex(encodeRequestPayload(info, json::object(), true).get<std::string>()),
            "{}");
}

// The comparison is on text because parsed JSON would hide the order. A plain nlohmann::json
// object sorts its keys and would put dataSec first, so the envelope cannot be built by simply
// dumping one. The secure data may be a string or an object.
TEST(Framing, EnvelopeKeepsMemberOrderAndVersionKeys) {
  EXPECT_EQ(encodeRequestEnvelope(propertyNamesFor({2025, 1, 3}), 7, "ab", "Fn", "cd"),
            R"({"session":7,"no":"ab","id":"Fn","dataSec":"cd"})");
  EXPECT_EQ(encodeRequestEnvelope(propertyNamesFor({2024, 3, 8}), 7, "ab", "Fn", json{{"x", 1}}),
            R"({"session":7,"numeroOrdre":"ab","nom":"Fn","donneesSec":{"x":1}})");
}

// A server version and the member names it must lead to.
struct NamesCase {
  Version version;
  PropertyNames names;
};
class PropertyNamesByVersion : public ::testing::TestWithParam<NamesCase> {};
// Fields are compared one by one so that a failure tells which name is wrong.
TEST_P(PropertyNamesByVersion, Match) {
  PropertyNames got = propertyNamesFor(GetParam().version);
  const PropertyNames& want = GetParam().names;
  EXPECT_EQ(got.session, want.session);
  EXPECT_EQ(got.orderNumber, want.orderNumber);
  EXPECT_EQ(got.requestId, want.requestId);
  EXPECT_EQ(got.secureData, want.secureData);
  EXPECT_EQ(got.data, want.data);
  EXPECT_EQ(got.signature, want.signature);
}
// The cases sit on both sides of each change. From 2024.3.9 the data and signature names differ,
// and from 2025.1.3 the order number, request and secure data names do. The 2026.0.0 case makes
// sure versions compare from the left: its minor and patch are lower than 1 and 3, but the year
// decides.
INSTANTIATE_TEST_SUITE_P(
    Framing, PropertyNamesByVersion,
    ::testing::Values(
        NamesCase{{2024, 3, 8},
                  {"session", "numeroOrdre", "nom", "donneesSec", "donnees", "_Signature_"}},
        NamesCase{{2024, 3, 9},
                  {"session", "numeroOrdre", "nom", "donneesSec", "data", "Signature"}},
        NamesCase{{2025, 1, 2},
                  {"session", "numeroOrdre", "nom", "donneesSec", "data", "Signature"}},
        NamesCase{{2025, 1, 3}, {"session", "no", "id", "dataSec", "data", "Signature"}},
        NamesCase{{2026, 0, 0}, {"session", "no", "id", "dataSec", "data", "Signature"}}));

// A raw answer with the error name and message it must produce.
struct ErrorCase {
  const char* label;
  std::string raw;
  std::string name;  // empty: a JSON parse failure
  std::string message;
};
class AnswerErrors : public ::testing::TestWithParam<ErrorCase> {};

// Decoding directly lets a JSON parse failure through as it is. A PronoteError must match the
// expected name, so the case with an empty name passes only through the parse_error handler.
TEST_P(AnswerErrors, MapToTheirClass) {
  const ErrorCase& c = GetParam();
  SessionInformation info = baseInformation();
  try {
    decodePronoteResponse(info, propertyNamesFor({2024, 3, 9}), c.raw);
    FAIL() << "no error raised";
  } catch (const PronoteError& e) {
    EXPECT_EQ(e.name(), c.name);
    EXPECT_EQ(std::string(e.what()), c.message);
  } catch (const json::parse_error&) {
    EXPECT_TRUE(c.name.empty());
  }
}

// Known phrases are looked for before the error object is used: a title containing the expiry
// phrase gives SessionExpiredError, not ServerSideError. Expiry also wins over the IP phrase when
// both occur. An error object without a title falls back to Server Error. The split literals are
// needed because a hex escape would swallow a following letter e as another digit.
INSTANTIATE_TEST_SUITE_P(
    Framing, AnswerErrors,
    ::testing::Values(
        ErrorCase{"Expired", "<html>La page a expir\xc3\xa9</html>", "SessionExpiredError",
                  "The session has expired"},
        ErrorCase{"ExpiredBeforeIp", "La page a expir\xc3\xa9 - Votre adresse IP ",
                  "SessionExpiredError", "The session has expired"},
        ErrorCase{"SuspendedIp", "<p>Votre adresse IP est suspendue</p>", "SuspendedIPError",
                  "Your IP address has been suspended"},
        ErrorCase{"PageMissing",
                  "La page demand\xc3\xa9"
                  "e n'existe pas",
                  "PageUnavailableError", "The requested page does not exist"},
        ErrorCase{"CannotReach", "Impossible d'afficher la page", "PageUnavailableError",
                  "The requested page does not exist"},
        ErrorCase{"RateLimited", "Vous avez d\xc3\xa9pass\xc3\xa9 le nombre", "RateLimitedError",
                  "You've been rate-limited"},
        ErrorCase{"Refused", "Acc\xc3\xa8s refus\xc3\xa9", "AccessDeniedError",
                  "You do not have access to this area or your authorizations are insufficient"},
        ErrorCase{"ErreurTitle", R"({"Erreur":{"G":0,"Titre":"Maintenance en cours"}})",
                  "ServerSideError", "Maintenance en cours"},
        ErrorCase{"ErreurWithoutTitle", R"({"Erreur":{"G":0}})", "ServerSideError", "Server Error"},
        ErrorCase{"ErreurTitleWithPhrase", R"({"Erreur":{"Titre":"La page a expiré"}})",
                  "SessionExpiredError", "The session has expired"},
        ErrorCase{"NotJson", "<html>oops</html>", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Here the outer answer looks normal, and the error sits in the signature inside the encrypted
// payload. It can be found only after decryption, and its MessageErreur becomes the exception
// text.
TEST(Framing, SignatureErrorInPayloadRaisesServerSideError) {
  SessionInformation info = baseInformation();
  json payload = {{"Signature",
                   {{"Erreur", true},
                    {"MessageErreur",
                     "Donn\xc3\xa9"
                     "es invalides"}}}};
  json answer = {{"donneesSec", encodeResponsePayload(info, payload)}};
  try {
    decodePronoteResponse(info, propertyNamesFor({2024, 3, 9}), answer.dump());
    FAIL();
  } catch (const ServerSideError& e) {
    EXPECT_STREQ(e.what(),
                 "Donn\xc3\xa9"
                 "es invalides");
  }
}

// A small encrypted answer whose payload inflates past the bound (a deflate bomb) is refused by
// name while inflating; one just under the bound still decodes.
TEST(Framing, AnswerInflatingPastTheBoundIsRefused) {
  SessionInformation info = baseInformation();
  // Spaces mean nothing in JSON but count towards the inflated size. The other characters add 7,
  // so the first text is 25 bytes under the bound, while doubling the padding goes well past it.
  const std::string padding(kMaxInflatedBytes - 32, ' ');
  // Responses are deflated directly and then encrypted, without the hex step that requests have.
  const json fits = {{"donneesSec", encryptAES(deflateRaw("{\"a\":1" + padding + "}", 9),
                                               info.aesKey, info.aesIV)}};
  EXPECT_EQ(decodePronoteResponse(info, propertyNamesFor({2024, 3, 9}), fits.dump())["a"], 1);
  const json bomb = {{"donneesSec", encryptAES(deflateRaw("{\"a\":1" + padding + padding + "}", 9),
                                               info.aesKey, info.aesIV)}};
  EXPECT_THROW(decodePronoteResponse(info, propertyNamesFor({2024, 3, 9}), bomb.dump()),
               OversizedAnswerError);
}

// At this level the underlying exceptions come out unchanged: CryptoError for the wrong key, and
// out_of_range for an answer lacking its secure data. Sending a request turns such failures into
// UnexpectedAnswerError instead.
TEST(Framing, AnswerWithWrongKeyFailsAndMissingSecureDataFails) {
  SessionInformation server = baseInformation();
  server.aesKey = "server";
  SessionInformation client = baseInformation();
  json answer = {{"donneesSec", encodeResponsePayload(server, json{{"data", 1}})}};
  EXPECT_THROW(decodePronoteResponse(client, propertyNamesFor({2024, 3, 9}), answer.dump()),
               CryptoError);
  EXPECT_THROW(decodePronoteResponse(client, propertyNamesFor({2024, 3, 9}), "{}"),
               json::out_of_range);
}

TEST(Framing, AttachmentLinks) {
  asio::io_context io;
  // An empty fetcher is enough, because decoding an attachment only reads the session information
  // and sends nothing.
  auto session = createSessionHandle(io.get_executor(), {});
  session->information = baseInformation();
  session->information.aesKey = "key";

  // For kind 0 the address is the url member when there is one, and the label otherwise.
  Attachment link =
      decodeAttachment(json{{"G", 0}, {"N", "1"}, {"L", "https://a.example"}}, *session);
  EXPECT_EQ(link.url, "https://a.example");
  EXPECT_EQ(
      decodeAttachment(json{{"G", 0}, {"N", "1"}, {"L", "x"}, {"url", "https://b"}}, *session).url,
      "https://b");
  Attachment nameless = decodeAttachment(json{{"G", 0}, {"N", "1"}}, *session);
  EXPECT_EQ(nameless.name, "");

  // The extra JSON argument is merged into the data encrypted in the link, which is how
  // genreRessource gets there.
  Attachment file = decodeAttachment(json{{"G", 1}, {"N", "42"}, {"L", "mon fichier \xc3\xa9.pdf"}},
                                     *session, json{{"genreRessource", 5}});
  const std::string prefix = "https://school.example/pronote/FichiersExternes/";
  // An ASSERT stops the test here if the prefix is missing, as the substrings below would then be
  // meaningless.
  ASSERT_EQ(file.url.rfind(prefix, 0), 0u);
  std::string rest = file.url.substr(prefix.size());
  // The encrypted part is plain hex, so it ends at the next slash.
  std::string h = rest.substr(0, rest.find('/'));
  EXPECT_EQ(decryptAES(h, "key", kSessionIv), R"({"N":"42","Actif":true,"genreRessource":5})");
  // The file name is percent-encoded byte by byte in UTF-8, so the accented letter gives two
  // escapes.
  EXPECT_EQ(rest.substr(h.size()), "/mon%20fichier%20%C3%A9.pdf?Session=4242");
  EXPECT_EQ(file.kind, 1);
  EXPECT_EQ(file.id, "42");

  // An item without kind or identifier still gives an attachment (a file) rather than failing
  // the message or lesson it belongs to.
  Attachment bare = decodeAttachment(json{{"L", "cours.pdf"}}, *session);
  EXPECT_EQ(bare.kind, 1);
  EXPECT_EQ(bare.id, "");
  EXPECT_EQ(bare.name, "cours.pdf");
}

// Text that is not JSON, secure data that is not hex, and a missing secure data member all end in
// the same error, which names the requested function. Errors that Pronote reports itself keep
// their own class and message.
TEST(Framing, AnAnswerThatCannotBeDecodedIsAnUnexpectedAnswer) {
  struct Case {
    std::string raw;
    std::string name;
    std::string message;
  } cases[] = {
      {"<html>oops</html>", "UnexpectedAnswerError", "Réponse inattendue de Pronote (PageNotes)"},
      {R"({"donneesSec":"zz"})", "UnexpectedAnswerError",
       "Réponse inattendue de Pronote (PageNotes)"},
      {"{}", "UnexpectedAnswerError", "Réponse inattendue de Pronote (PageNotes)"},
      {R"({"Erreur":{"Titre":"non"}})", "ServerSideError", "non"},
      {"<p>La page a expiré</p>", "SessionExpiredError", "The session has expired"},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps the order numbers and state of one failure out of the next.
    Fixture f;
    f.server.handler = [&](FakeServer&, const std::string&, const json&) {
      return FakeAnswer{{}, c.raw};
    };
    try {
      f.send("PageNotes", json::object());
      // ADD_FAILURE records the problem and lets the remaining cases run, whereas FAIL would leave
      // the test.
      ADD_FAILURE() << c.raw;
    } catch (const PronoteError& e) {
      EXPECT_EQ(e.name(), c.name) << c.raw;
      EXPECT_EQ(std::string(e.what()), c.message) << c.raw;
    }
  }
}

TEST(Framing, NavigationAnnouncesTabAndIgnoresItsFailure) {
  Fixture f;
  f.server.handler = [](FakeServer&, const std::string&, const json&) {
    return FakeAnswer{{}, std::string(R"({"Erreur":{"Titre":"non"}})")};
  };
  // The server answers with an error, yet nothing is thrown here: a failed announcement must not
  // stop the request that follows it.
  runSync(f.io, navigateToTab(*f.session, TabLocation::GradeEntry));
  const auto& call = f.server.calls.at(0);
  EXPECT_EQ(call.function, "Navigation");
  EXPECT_EQ(call.payload, (json{{"data", {{"onglet", 23}, {"ongletPrec", 16}}},
                                {"Signature", {{"onglet", 23}}}}));
}

// From 2024.3.9 presence is sent as a navigation from tab 7 to itself, with both data and
// signature. Up to 2024.3.8 it is a function of its own that carries only the signature, under the
// older name.
TEST(Framing, PresenceRequestDependsOnVersion) {
  for (auto [version, function, payload] :
       {std::tuple{
            Version{2024, 3, 9}, "Navigation",
            json{{"Signature", {{"onglet", 7}}}, {"data", {{"onglet", 7}, {"ongletPrec", 7}}}}},
        std::tuple{Version{2024, 3, 8}, "Presence", json{{"_Signature_", {{"onglet", 7}}}}}}) {
    Fixture f(version);
    f.server.handler = [](FakeServer&, const std::string&, const json&) {
      return FakeAnswer{json::object()};
    };
    runSync(f.io, presence(*f.session));
    EXPECT_EQ(f.server.calls.at(0).function, function);
    EXPECT_EQ(f.server.calls.at(0).payload, payload);
  }
}

}  // namespace
}  // namespace brivel::pronote
