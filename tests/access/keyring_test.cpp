// The profile key in a real keyring: libsecret over D-Bus to whatever Secret Service the session
// has. Skipped where none answers (the usual case on a desktop-less session bus); ctest also runs
// it inside tests/with-throwaway-keyring, a private session with a throwaway gnome-keyring, where
// BRIVEL_REQUIRE_KEYRING turns the skip into a failure.
//
// A keyring that answers but is locked asks its user to unlock it, and the test fails when
// nobody does. The key is kept under an attribute of the test's own and removed afterwards, so
// the program's own key in a real keyring is never touched.
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "access/key_store.hpp"
#include "access/secret_box.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SecretServiceKeyStore(kWait, purpose).load().status == KeyLookup::Status::Unavailable) {
      // Under tests/with-throwaway-keyring a keyring must answer: a skip there hides a fault.
      if (std::getenv("BRIVEL_REQUIRE_KEYRING") != nullptr) {
        FAIL() << "no Secret Service answers, though BRIVEL_REQUIRE_KEYRING is set";
      }
      GTEST_SKIP() << "no Secret Service answers on this session bus";
    }
  }
  void TearDown() override { SecretServiceKeyStore(kWait, purpose).erase(); }

  std::unique_ptr<KeyStore> keyring() {
    return std::make_unique<SecretServiceKeyStore>(kWait, purpose);
  }

  static constexpr std::chrono::seconds kWait{10};
  const std::string purpose = "brivel-test-" + std::to_string(::getpid());
  testing::TempDir dir;
};

TEST_F(KeyringTest, ProviderMovesTheKeyFileIntoTheKeyringAndReadsItBackFromThere) {
  const std::string earlier = newSealKey();
  ASSERT_TRUE(FileKeyStore(dir.path() / "profiles.key").store(earlier));

  ProfileKeyProvider first(keyring(), std::make_unique<FileKeyStore>(dir.path() / "profiles.key"));
  EXPECT_EQ(first.key(), earlier);
  // The key now lives in the keyring alone.
  KeyLookup stored = SecretServiceKeyStore(kWait, purpose).load();
  EXPECT_EQ(stored.status, KeyLookup::Status::Found);
  EXPECT_EQ(stored.key, earlier);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "profiles.key"));

  // A later run finds it there, without any key file.
  ProfileKeyProvider later(keyring(), std::make_unique<FileKeyStore>(dir.path() / "profiles.key"));
  EXPECT_EQ(later.key(), earlier);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "profiles.key"));
}

}  // namespace
}  // namespace brivel::access
