/*
 * Pins the byte-level results of the AES, hex, base64, digest, deflate and RSA helpers, because a
 * server must be able to read exactly what they produce. Fixed vectors cover the deterministic
 * functions, and round trips or size checks cover the random ones. Malformed input has to surface
 * as CryptoError in the failure cases tried here.
 */
#include "pronote/crypto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "rsa_test_key.hpp"

namespace brivel::pronote {
namespace {

// Expected cipher texts computed with `openssl enc -aes-128-cbc -K md5(key) -iv md5(iv)|zeros`.
struct AesCase {
  const char* label;
  std::string plain;
  std::string key;
  std::string iv;
  std::string hex;
};

class AesVectors : public ::testing::TestWithParam<AesCase> {};

// Checking both directions against a fixed text matters: a round trip alone would also pass if
// both functions shared the same mistake.
TEST_P(AesVectors, EncryptsAndDecryptsByteExact) {
  const AesCase& c = GetParam();
  EXPECT_EQ(encryptAES(c.plain, c.key, c.iv), c.hex);
  EXPECT_EQ(decryptAES(c.hex, c.key, c.iv), c.plain);
}

const std::string kIv = fromHex("000102030405060708090a0b0c0d0e0f");

INSTANTIATE_TEST_SUITE_P(
    Crypto, AesVectors,
    ::testing::Values(AesCase{"FirstOrderNumber", "1", "", "", "3fa959b13967e0ef176069e01e23c8d7"},
                      AesCase{"WithIvBytes", "Hello Pronote", "", kIv,
                              "15a4fe702b7d4b6fdb6f9e8a95dd8a92"},
                      AesCase{"KeyAndUtf8", "{\"a\":\"\xc3\xa9t\xc3\xa9\"}", "secret", kIv,
                              "2f8f98c41899bd170fef63dadb029dca"},
                      // A whole block of plain text gets a whole block of padding.
                      AesCase{"FullPaddingBlock", "0123456789abcdef", "k", "",
                              "a96d0ebc461c37385f6c11840af5571a10f2ce0f4b786da21f00aff67b7fda81"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Crypto, DecryptRejectsWrongKeyAndMalformedText) {
  std::string hex = encryptAES("Hello Pronote", "right", kIv);
  // The wrong key shows up only through invalid padding after decryption, as CBC carries no
  // integrity check of its own.
  EXPECT_THROW(decryptAES(hex, "wrong", kIv), CryptoError);
  // Thirty hex digits are 15 bytes, which is not a whole number of 16-byte blocks.
  EXPECT_THROW(decryptAES(hex.substr(0, 30), "right", kIv), CryptoError);
  EXPECT_THROW(decryptAES("zz" + hex.substr(2), "right", kIv), CryptoError);
  // Even an empty plain text encrypts to one padding block, so an empty cipher text cannot be
  // valid.
  EXPECT_THROW(decryptAES("", "right", kIv), CryptoError);
}

TEST(Crypto, HexAndBase64RoundTrip) {
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  EXPECT_EQ(toHex(std::string("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(toHexUpper("\xab"), "AB");
  EXPECT_EQ(fromHex("00FFab"), std::string("\x00\xff\xab", 3));
  // An odd number of digits cannot form whole bytes.
  EXPECT_THROW(fromHex("abc"), CryptoError);
  EXPECT_THROW(fromHex("gg"), CryptoError);
  // Lengths 0 to 4 cover each remainder modulo 3, hence each amount of base64 padding.
  for (std::string s : {"", "a", "ab", "abc", "abcd"}) {
    EXPECT_EQ(base64Decode(base64Encode(s)), s);
  }
  EXPECT_EQ(base64Encode("abcd"), "YWJjZA==");
  // Line breaks inside the text are skipped when decoding.
  EXPECT_EQ(base64Decode("YWJj\r\nZA=="), "abcd");
  // Three characters without the closing = are refused instead of being completed.
  EXPECT_THROW(base64Decode("YWJ"), CryptoError);
}

TEST(Crypto, Digests) {
  EXPECT_EQ(toHex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(toHex(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(randomBytes(16).size(), 16u);
  // Two equal draws of 16 bytes are possible in theory, at odds of 1 in 2^128.
  EXPECT_NE(randomBytes(16), randomBytes(16));
}

// Expected bytes from python3: zlib.compressobj(6, zlib.DEFLATED, -15).
TEST(Crypto, RequestCompressionFraming) {
  const std::string text = "{\"donnees\":{\"x\":\"\xc3\xa9t\xc3\xa9\"}}";
  const std::string expected =
      "334f32323233314b334b054253335373632323e34473a0a8b905886564946c9c68696e0222816229e62900";
  // The text is turned into hex first, that hex is deflated, and the result is written as hex
  // again. deflateRaw below works on the text itself, hence the different bytes.
  EXPECT_EQ(compressToHex(text), expected);
  EXPECT_EQ(decompressFromHex(expected), text);
  EXPECT_EQ(toHex(deflateRaw(text)), "ab564ac9cfcb4b4d2d56b2aa56aa50b2523abcb2e4f04aa5da5a00");
  EXPECT_EQ(inflateRaw(fromHex("ab564ac9cfcb4b4d2d56b2aa56aa50b2523abcb2e4f04aa5da5a00")), text);
}

TEST(Crypto, InflateRejectsCorruptOrTruncatedData) {
  // A run of 5000 equal bytes packs very small, and cutting it in half loses the end-of-stream
  // mark.
  std::string packed = deflateRaw(std::string(5000, 'x'));
  EXPECT_THROW(inflateRaw(packed.substr(0, packed.size() / 2)), CryptoError);
  // The low three bits of 0xff announce a final block of the reserved type 3, which no deflate
  // stream may contain.
  EXPECT_THROW(inflateRaw("\xff\xff\xff\xff"), CryptoError);
  EXPECT_EQ(inflateRaw(deflateRaw("")), "");
}

TEST(Crypto, RsaPkcs1EncryptionDecryptsWithThePrivateKey) {
  testing::RsaTestKey key;
  const std::string plain = fromHex("00112233445566778899aabbccddeeff");
  Bytes cipher = rsaEncryptPKCS1(plain, key.modulusHex(), key.exponentHex());
  // The cipher text is as long as the modulus: 128 bytes for a 1024-bit key.
  EXPECT_EQ(cipher.size(), 128u);
  EXPECT_EQ(key.decrypt(cipher), plain);
  // Random padding: the same message never encrypts the same way twice.
  EXPECT_NE(rsaEncryptPKCS1(plain, key.modulusHex(), key.exponentHex()), cipher);
}

// PKCS#1 v1.5 takes at least 11 bytes of the modulus, so an 8-byte modulus has no room even for
// the single byte x.
TEST(Crypto, RsaRejectsMissingKeyAndOversizedMessage) {
  EXPECT_THROW(rsaEncryptPKCS1("x", "", "010001"), CryptoError);
  // A 64-bit modulus cannot hold PKCS#1 v1.5 padding at all.
  EXPECT_THROW(rsaEncryptPKCS1("x", "c5a1f3e1d7b9a3f5", "010001"), CryptoError);
}

}  // namespace
}  // namespace brivel::pronote
