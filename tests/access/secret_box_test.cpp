/*
 * Covers the sealing of text under a key, the file that holds such a key, and the provider that
 * chooses between a keyring and that file. The provider seals with the keyring's key when a
 * keyring answers and with the file's key otherwise, and the sealed text names its source. A fake
 * keyring that can be switched off and on lets the tests walk through both paths and the change
 * from one to the other.
 */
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
  std::string sealed = seal(plain, key, "keyring");
  EXPECT_TRUE(isSealed(sealed));
  EXPECT_EQ(sealSource(sealed), "keyring");
  EXPECT_EQ(sealed.find("tok-secret-123"), std::string::npos);
  EXPECT_EQ(unseal(sealed, key), plain);
  // A fresh nonce per value: the same text never seals to the same bytes.
  EXPECT_NE(seal(plain, key, "keyring"), sealed);
  // Values of the older form, which named no key source, still open.
  std::string older = std::string(kSealedV1Prefix) + sealed.substr(sealed.rfind(':') + 1);
  // Only the header differs: the encoded part after the last colon is reused behind the older
  // prefix, and the source then reads as empty.
  EXPECT_EQ(sealSource(older), "");
  EXPECT_EQ(unseal(older, key), plain);
}

TEST(SecretBox, RefusesWrongKeyAlteredOrMalformedValues) {
  const std::string key = newSealKey();
  std::string sealed = seal("hello", key, "file");
  std::string flipped = sealed;
  // Puts a different character there whatever it was: 'A' becomes 'B', anything else becomes 'A'.
  // The source "file" and its colon take 5 places after the prefix, so offset 20 falls inside the
  // encoded part.
  flipped[kSealedV2Prefix.size() + 20] = flipped[kSealedV2Prefix.size() + 20] == 'A' ? 'B' : 'A';
  // The truncated row loses 8 characters, two whole base64 groups, so it is refused for its
  // content and not for a broken group.
  struct Case {
    const char* what;
    std::string value;
    std::string key;
  } cases[] = {
      {"wrong key", sealed, newSealKey()},
      {"altered byte", flipped, key},
      {"truncated", sealed.substr(0, sealed.size() - 8), key},
      {"plain json", "[]", key},
      {"not base64", std::string(kSealedV1Prefix) + "!!!!", key},
      {"too short", std::string(kSealedV1Prefix) + "AAAA", key},
      {"no source name", std::string(kSealedV2Prefix) + sealed.substr(sealed.rfind(':')), key},
  };
  for (const auto& c : cases) EXPECT_FALSE(unseal(c.value, c.key).has_value()) << c.what;
}

TEST(SecretBox, Base64MatchesKnownVectors) {
  // Lengths from 0 to 4 bytes cover two padding signs, one and none, and the start of a second
  // group.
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
    // The stored key is kept while unavailable, so switching back on brings the same key back.
    if (!available_) return {KeyLookup::Status::Unavailable, {}};
    // Empty means that nothing is stored, so an empty key cannot be told from a missing one.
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

TEST(KeyFile, IsPrivateInAPrivateFolderAndReadsBackTheSameKey) {
  testing::TempDir dir;
  // The folder "sub" does not exist yet: load() reports Missing, and store() has to create it.
  FileKeyStore file(dir.path() / "sub" / "profiles.key");
  EXPECT_EQ(file.load().status, KeyLookup::Status::Missing);
  const std::string key = newSealKey();
  ASSERT_TRUE(file.store(key));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "sub" / "profiles.key").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  ASSERT_EQ(::stat((dir.path() / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  auto back = file.load();
  EXPECT_EQ(back.status, KeyLookup::Status::Found);
  EXPECT_EQ(back.key, key);
}

TEST(ProfileKeyProvider, FallsBackToTheKeyFileWithoutKeyring) {
  testing::TempDir dir;
  std::string sealed;
  {
    // This provider is gone at the end of the block, so the next one can get the key only from the
    // file.
    ProfileKeyProvider provider(std::make_unique<FakeKeyring>(false),
                                std::make_unique<FileKeyStore>(dir.path() / "k"));
    sealed = provider.sealValue("list");
  }
  EXPECT_EQ(sealSource(sealed), kKeyFileSource);
  ProfileKeyProvider again(nullptr, std::make_unique<FileKeyStore>(dir.path() / "k"));
  EXPECT_EQ(again.openValue(sealed), "list");
}

TEST(ProfileKeyProvider, MovesAnEarlierKeyFileIntoTheKeyringAndStillOpensItsValues) {
  testing::TempDir dir;
  std::string sealedWithFile;
  {
    ProfileKeyProvider withoutKeyring(nullptr, std::make_unique<FileKeyStore>(dir.path() / "k"));
    sealedWithFile = withoutKeyring.sealValue("older list");
  }
  auto keyring = std::make_unique<FakeKeyring>(true);
  // Ownership moves into the provider below; this pointer stays usable only while that provider
  // lives.
  FakeKeyring* ring = keyring.get();
  ProfileKeyProvider provider(std::move(keyring), std::make_unique<FileKeyStore>(dir.path() / "k"));
  // The first seal finds the keyring empty and a key file present, and moves that key instead of
  // making a new one.
  EXPECT_EQ(sealSource(provider.sealValue("list")), kKeyringSource);
  EXPECT_FALSE(ring->key_.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "k"));
  // The value names the key file, which is gone: the same key is found in the keyring.
  EXPECT_EQ(provider.openValue(sealedWithFile), "older list");
}

TEST(ProfileKeyProvider, AKeyringThatStopsAnsweringNeverLeadsToANewKeyForItsValues) {
  testing::TempDir dir;
  FakeKeyring shared(true);
  // A provider owns its store and destroys it, so each gets a thin Proxy while the one shared
  // keyring outlives them all.
  struct Proxy : KeyStore {
    FakeKeyring& ring;
    explicit Proxy(FakeKeyring& r) : ring(r) {}
    KeyLookup load() override { return ring.load(); }
    bool store(const std::string& key) override { return ring.store(key); }
  };
  auto provider = [&] {
    return ProfileKeyProvider(std::make_unique<Proxy>(shared),
                              std::make_unique<FileKeyStore>(dir.path() / "k"));
  };
  const std::string sealed = provider().sealValue("list");
  const std::string keyringKey = shared.key_;

  shared.available_ = false;
  // Created while the keyring is off, so this provider has never seen the key that sealed the
  // value.
  auto offline = provider();
  EXPECT_FALSE(offline.openValue(sealed).has_value());
  // Sealing now falls back to a key file, but the keyring's key is left alone.
  EXPECT_EQ(sealSource(offline.sealValue("other")), kKeyFileSource);
  EXPECT_EQ(shared.key_, keyringKey);

  // Back again, within the same run: the keyring's value opens, and new values use its key.
  shared.available_ = true;
  // The same provider object is used again, so it must ask the keyring anew and not stay with the
  // key file it fell back on.
  EXPECT_EQ(offline.openValue(sealed), "list");
  EXPECT_EQ(sealSource(offline.sealValue("again")), kKeyringSource);
}

}  // namespace
}  // namespace brivel::access
