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

#include <asio/io_context.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "access/auth_state.hpp"
#include "access/key_store.hpp"
#include "access/profile_storage.hpp"
#include "access/secret_box.hpp"
#include "access/session_registry.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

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
  const std::string sealedEarlier = seal("earlier list", earlier, kKeyFileSource);

  ProfileKeyProvider first(keyring(), std::make_unique<FileKeyStore>(dir.path() / "profiles.key"));
  const std::string sealed = first.sealValue("list");
  EXPECT_EQ(sealSource(sealed), kKeyringSource);
  // The key now lives in the keyring alone.
  KeyLookup stored = SecretServiceKeyStore(kWait, purpose).load();
  EXPECT_EQ(stored.status, KeyLookup::Status::Found);
  EXPECT_EQ(stored.key, earlier);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "profiles.key"));

  // A later run finds it there, without any key file, for values of either source.
  ProfileKeyProvider later(keyring(), std::make_unique<FileKeyStore>(dir.path() / "profiles.key"));
  EXPECT_EQ(later.openValue(sealed), "list");
  EXPECT_EQ(later.openValue(sealedEarlier), "earlier list");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "profiles.key"));
}

// Sign-ins only: no profile is reconnected in this test.
class NoReconnection : public SignInFunctions {
 public:
  asio::awaitable<NativeLoginResult> reconnectToken(std::string, std::string, std::string,
                                                    std::string, std::string) override {
    throw std::runtime_error("not used");
  }
  void logout() override {}
};

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The keyring answers, stops answering (no session bus this time), then answers again, with a
// sign-in during each run of the program: no stored profile is ever lost.
TEST_F(KeyringTest, AKeyringThatStopsAnsweringForARunLosesNoProfile) {
  asio::io_context io;
  auto runWithSignIn = [&](const std::string& url) {
    ProfileKeyProvider keys(keyring(), std::make_unique<FileKeyStore>(dir.path() / "profiles.key"));
    ProfileStorage storage(dir.path(), keys);
    SessionRegistry registry;
    NoReconnection signIn;
    AuthState auth(registry, storage, signIn);
    auth.refreshProfiles();
    auto session = pronote::createSessionHandle(io.get_executor(), nullptr);
    session->information.url = url;
    registry.registerSession(session, "Prof");
    auth.setNativeSessionAction(NativeLoginResult{
        session, url, {"Prof", ""}, RefreshInfo{"tok-" + url, "prof", "dev", std::nullopt}});
    EXPECT_TRUE(auth.isAuthenticated()) << url;
    return auth.snapshot();
  };
  const auto file = dir.path() / kCredentialsFile;

  json first = runWithSignIn("https://a.example");
  EXPECT_TRUE(first["profileSaveError"].is_null());
  const std::string afterFirst = fileText(file);
  EXPECT_EQ(sealSource(json::parse(afterFirst)[kProfilesKey].get<std::string>()), kKeyringSource);

  // Without a session bus address or runtime folder the keyring cannot be reached.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(name);
  }
  json offline = runWithSignIn("https://b.example");
  for (const auto& [name, value] : saved)
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
  EXPECT_EQ(offline["profilesUnreadable"], true);
  EXPECT_TRUE(offline["profileSaveError"].is_string());
  EXPECT_EQ(fileText(file), afterFirst);

  json back = runWithSignIn("https://c.example");
  EXPECT_EQ(back["profilesUnreadable"], false);
  EXPECT_TRUE(back["profileSaveError"].is_null());
  ASSERT_EQ(back["profiles"].size(), 2u);
  EXPECT_EQ(back["profiles"][0]["pronoteUrl"], "https://a.example");
  EXPECT_EQ(back["profiles"][1]["pronoteUrl"], "https://c.example");
}

}  // namespace
}  // namespace brivel::access
