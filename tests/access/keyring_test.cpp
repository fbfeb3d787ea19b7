// The profile key in a real keyring: libsecret over D-Bus to whatever Secret Service the session
// has. Skipped where none answers (the usual case under ctest). To run it against a throwaway
// keyring (the unlock password creates and opens its default collection without a prompt):
//
//   dbus-run-session -- sh -c 'export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d);
//     printf brivel | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null &&
//     ./test_access --gtest_filter="Keyring*"'
//
// A keyring that answers but is locked asks its user to unlock it, and the test fails when
// nobody does. The key is kept under an attribute of the test's own and removed afterwards, so
// the program's own key in a real keyring is never touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include "access/key_store.hpp"
#include "access/secret_box.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SecretServiceKeyStore(kWait, purpose).load().status == KeyLookup::Status::Unavailable)
      GTEST_SKIP() << "no Secret Service answers on this session bus";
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
