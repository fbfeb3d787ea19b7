#include "access/secret_box.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "access/key_store.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

TEST(SecretBox, SealedValueRoundTripsAndHidesThePlainText) {
  const std::string key = newSealKey();
  const std::string plain = R"([{"pronoteToken":"tok-secret-123"}])";
  std::string sealed = seal(plain, key);
  EXPECT_TRUE(isSealed(sealed));
  EXPECT_EQ(sealed.find("tok-secret-123"), std::string::npos);
  EXPECT_EQ(unseal(sealed, key), plain);
  // A fresh nonce per value: the same text never seals to the same bytes.
  EXPECT_NE(seal(plain, key), sealed);
}

TEST(SecretBox, RefusesWrongKeyAlteredOrMalformedValues) {
  const std::string key = newSealKey();
  std::string sealed = seal("hello", key);
  std::string flipped = sealed;
  flipped[kSealedPrefix.size() + 20] = flipped[kSealedPrefix.size() + 20] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string value;
    std::string key;
  } cases[] = {
      {"wrong key", sealed, newSealKey()},
      {"altered byte", flipped, key},
      {"truncated", sealed.substr(0, sealed.size() - 8), key},
      {"plain json", "[]", key},
      {"not base64", std::string(kSealedPrefix) + "!!!!", key},
      {"too short", std::string(kSealedPrefix) + "AAAA", key},
  };
  for (const auto& c : cases) EXPECT_FALSE(unseal(c.value, c.key).has_value()) << c.what;
}

TEST(SecretBox, Base64MatchesKnownVectors) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), c.plain);
  }
  EXPECT_FALSE(base64Decode("Zm9").has_value());
}

// A keyring stand-in: remembers one key, or answers that it is unavailable.
class FakeKeyring : public KeyStore {
 public:
  explicit FakeKeyring(bool available) : available_(available) {}
  KeyLookup load() override {
    if (!available_) return {KeyLookup::Status::Unavailable, {}};
    if (key_.empty()) return {KeyLookup::Status::Missing, {}};
    return {KeyLookup::Status::Found, key_};
  }
  bool store(const std::string& key) override {
    if (!available_) return false;
    key_ = key;
    return true;
  }
  bool available_;
  std::string key_;
};

TEST(KeyFile, IsPrivateAndReadsBackTheSameKey) {
  testing::TempDir dir;
  FileKeyStore file(dir.path() / "sub" / "profiles.key");
  EXPECT_EQ(file.load().status, KeyLookup::Status::Missing);
  const std::string key = newSealKey();
  ASSERT_TRUE(file.store(key));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "sub" / "profiles.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto back = file.load();
  EXPECT_EQ(back.status, KeyLookup::Status::Found);
  EXPECT_EQ(back.key, key);
}

TEST(ProfileKeyProvider, FallsBackToTheKeyFileWithoutKeyring) {
  testing::TempDir dir;
  std::string first;
  {
    ProfileKeyProvider provider(std::make_unique<FakeKeyring>(false),
                                std::make_unique<FileKeyStore>(dir.path() / "k"));
    first = provider.key();
  }
  ProfileKeyProvider again(nullptr, std::make_unique<FileKeyStore>(dir.path() / "k"));
  EXPECT_EQ(again.key(), first);
}

TEST(ProfileKeyProvider, MovesAnEarlierKeyFileIntoTheKeyring) {
  testing::TempDir dir;
  const std::string fileKey = newSealKey();
  ASSERT_TRUE(FileKeyStore(dir.path() / "k").store(fileKey));
  auto keyring = std::make_unique<FakeKeyring>(true);
  FakeKeyring* ring = keyring.get();
  ProfileKeyProvider provider(std::move(keyring), std::make_unique<FileKeyStore>(dir.path() / "k"));
  EXPECT_EQ(provider.key(), fileKey);
  EXPECT_EQ(ring->key_, fileKey);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "k"));
}

}  // namespace
}  // namespace brivel::access
