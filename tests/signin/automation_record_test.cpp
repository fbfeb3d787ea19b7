/*
 * Checks that an automation record sealed under a short code opens again with that code, and that
 * other codes or damaged blobs are refused. The code and a salt give a key through deriveCodeKey,
 * and the record's JSON is encrypted under it with an IV. Two tests use fixed values computed
 * elsewhere: a change to the key derivation or blob layout could still pass a round trip while
 * making stored records unreadable.
 */
#include "signin/automation_record.hpp"

#include <gtest/gtest.h>

#include "access/secret_box.hpp"
#include "pronote/crypto.hpp"

namespace brivel::signin {
namespace {

const json kRecord = {
    {"entFormSteps",
     json::array({{{"type", "form"},
                   {"url", "https://ent.example.fr/login"},
                   {"signature", "password|username"},
                   {"fields", json::array({{{"name", "username"}, {"value", "prof"}},
                                           {{"name", "password"}, {"value", "s3cret-ENT"}}})}}})},
    {"pronotePin", "1234"}};

TEST(AutomationRecord, KeyDerivationKnownAnswer) {
  // PBKDF2-HMAC-SHA-256, 100000 iterations, computed with an independent implementation.
  std::string salt;
  // The salt is the raw bytes 0 to 15. It starts with a zero byte, so it could not be built from a
  // plain C string.
  for (int i = 0; i < 16; ++i) salt += static_cast<char>(i);
  EXPECT_EQ(pronote::toHex(deriveCodeKey("1234", salt)),
            "869e6c8350c5beb0acc399fbaac3b60d220433896b26a647734d0d8f1586e1fa");
}

TEST(AutomationRecord, OpensABlobSealedElsewhere) {
  // Salt 00..0f, IV "defghijklmno", code 2580, sealed by an independent AES-GCM implementation:
  // the layout (Base64 texts, tag after the cipher text, no additional data) is the one read.
  access::AutomationBlob blob{"AAECAwQFBgcICQoLDA0ODw==", "ZGVmZ2hpamtsbW5v",
                              "ZsAtBmUSPOFtTmyLPB8cGaP4pmTwj3kJSo1gRnhpBOIKAAO9UE7XbzET8nPHVhz2"
                              "Kaclgd//+A=="};
  EXPECT_EQ(decryptAutomationBlob(blob, "2580"),
            json({{"entFormSteps", json::array()}, {"pronotePin", "1234"}}));
}

TEST(AutomationRecord, SealsWithFreshSaltAndIvAndHidesThePassword) {
  auto first = encryptAutomationRecord(kRecord, "0000");
  // Record and code are the same as for the first blob, so differences can only come from the salt
  // and IV.
  auto second = encryptAutomationRecord(kRecord, "0000");
  EXPECT_NE(first.salt, second.salt);
  EXPECT_NE(first.iv, second.iv);
  EXPECT_NE(first.ciphertext, second.ciphertext);
  EXPECT_EQ(access::base64Decode(first.salt)->size(), kSaltSize);
  EXPECT_EQ(access::base64Decode(first.iv)->size(), kIvSize);
  // GCM adds no padding: the cipher text is as long as the JSON, plus the 16-byte tag.
  EXPECT_EQ(access::base64Decode(first.ciphertext)->size(), kRecord.dump().size() + 16);
  EXPECT_EQ(first.ciphertext.find("s3cret"), std::string::npos);
  EXPECT_EQ(decryptAutomationBlob(first, "0000"), kRecord);
  EXPECT_EQ(decryptAutomationBlob(second, "0000"), kRecord);
}

TEST(AutomationRecord, WrongCodeOrDamagedBlobIsCodeIncorrect) {
  const auto blob = encryptAutomationRecord(kRecord, "4321");
  auto flipped = blob;
  // The letter always changes and the text stays valid Base64, so the blob fails at the tag check
  // and not while decoding.
  flipped.ciphertext[3] = flipped.ciphertext[3] == 'A' ? 'B' : 'A';
  auto shortIv = blob;
  shortIv.iv = access::base64Encode("abc");
  auto notBase64 = blob;
  notBase64.salt = "***";
  struct Case {
    const char* what;
    access::AutomationBlob blob;
    const char* code;
  } cases[] = {{"wrong code", blob, "1234"},
               {"altered cipher text", flipped, "4321"},
               {"short iv", shortIv, "4321"},
               {"salt not Base64", notBase64, "4321"},
               {"empty blob", access::AutomationBlob{}, "4321"}};
  for (const auto& c : cases) {
    try {
      decryptAutomationBlob(c.blob, c.code);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const CodeIncorrect& e) {
      // Each case gives the same message, so a caller cannot tell a wrong code from a damaged
      // blob.
      EXPECT_STREQ(e.what(), "Code incorrect") << c.what;
    }
  }
}

}  // namespace
}  // namespace brivel::signin
