// The demo instance's own secrets: RSA key pair, HMAC, the per-installation token key file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "demo/embedded.hpp"
#include "demo/server_keys.hpp"
#include "pronote/crypto.hpp"

namespace brivel::demo {
namespace {

namespace fs = std::filesystem;

TEST(RsaKeyPair, DecryptsWhatTheClientEncryptsUnderItsPublicKey) {
  RsaKeyPair keys = RsaKeyPair::generate();
  // 256 hex digits are 128 bytes, a 1024-bit modulus; the exponent 010001 is 65537.
  EXPECT_EQ(keys.modulus_hex().size(), 256u);
  EXPECT_EQ(keys.exponent_hex(), "010001");
  const std::string iv = pronote::randomBytes(16);
  const std::string block = pronote::rsaEncryptPKCS1(iv, keys.modulus_hex(), keys.exponent_hex());
  EXPECT_EQ(keys.decrypt(block), iv);
  // 128 bytes is the right length for this modulus, so it is the content that must be refused, and
  // with an exception rather than some result.
  EXPECT_THROW(keys.decrypt(std::string(128, '\x01')), std::runtime_error);
  RsaKeyPair other = RsaKeyPair::generate();
  EXPECT_NE(other.modulus_hex(), keys.modulus_hex());
}

TEST(Hmac, MatchesTheStandardTestVector) {
  // RFC 4231, test case 2.
  EXPECT_EQ(pronote::toHex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

class TokenSecretFile : public ::testing::Test {
 protected:
  // Only picks a random name and creates nothing, so each test decides whether the directory
  // exists beforehand.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("brivel-demo-secret-" + pronote::toHex(pronote::randomBytes(6)));
  }
  // remove_all accepts a path that does not exist, so this also works after a test that wrote
  // nothing.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TokenSecretFile, IsCreatedPrivateAndReadBackUnchanged) {
  // Neither dir_ nor "sub" exists yet, so the loader has to create the parent directories itself.
  const fs::path file = dir_ / "sub" / "demo-instance.key";
  const std::string secret = load_or_create_token_secret(file);
  EXPECT_EQ(secret.size(), 64u);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(load_or_create_token_secret(file), secret);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(TokenSecretFile, MalformedFileIsReplaced) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / "demo-instance.key";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the loader opens it.
  std::ofstream(file) << "pas une cle";
  const std::string secret = load_or_create_token_secret(file);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_NE(secret, "pas une cle");
  // A second load shows that the replacement was written to the file and not just returned.
  EXPECT_EQ(load_or_create_token_secret(file), secret);
}

TEST(EmbeddedDemoPort, ReadsThePortOfLoopbackAddressesOnly) {
  // Zero means no usable port: an empty one, 99999 (above 65535), a stray letter, another scheme,
  // or any host not written as the numeric loopback address.
  const std::vector<std::pair<std::string, int>> cases = {
      {"http://127.0.0.1:47615/pronote/", 47615}, {"http://127.0.0.1:47615", 47615},
      {"http://127.0.0.1:/pronote/", 0},          {"http://127.0.0.1:99999/pronote/", 0},
      {"http://127.0.0.1:476x/pronote/", 0},      {"https://127.0.0.1:47615/pronote/", 0},
      {"http://localhost:47615/pronote/", 0},     {"https://demo.index-education.net/pronote/", 0},
  };
  for (const auto& [address, port] : cases) EXPECT_EQ(embedded_demo_port(address), port) << address;
}

}  // namespace
}  // namespace brivel::demo
