/*
 * Exercises AuthState over a real session registry and a real profile storage in a temporary
 * folder, with only the network sign-in replaced by a fake. Profiles are written to the storage,
 * start() reconnects them through the fake, and the tests then compare what AuthState reports with
 * what the registry holds and what was stored. Those three have to agree on the active profile and
 * its token after a sign-in, a switch or a logout. A restart is played by building a second
 * AuthState over the same storage. The last tests damage or block the credentials file and let
 * several callers renew one session at once.
 */
#include "access/auth_state.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <fstream>
#include <set>
#include <sstream>

#include "access/key_store.hpp"
#include "access/profile_storage.hpp"
#include "access/session_registry.hpp"
#include "run_coroutine.hpp"
#include "temp_dir.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;
using testing::runCoroutine;

// Plays nativeReconnectToken: addresses listed in `failing` refuse, the others register a session
// under the profile id and hand out a renewed token.
class FakeSignIn : public SignInFunctions {
 public:
  FakeSignIn(asio::io_context& io, SessionRegistry& registry) : io_(io), registry_(registry) {}

  // The strings are taken by value because the coroutine is suspended below and has to own them
  // when it resumes.
  asio::awaitable<NativeLoginResult> reconnectToken(std::string url, std::string username,
                                                    std::string token, std::string deviceUUID,
                                                    std::string profileId) override {
    // Recorded before the wait and before a refusal, so tried lists the failed attempts as well.
    tried.push_back(url);
    // A real reconnection waits on the network: let other work run meanwhile.
    co_await asio::post(io_, asio::use_awaitable);
    if (failing.count(url)) throw std::runtime_error("The session has expired");
    auto session = pronote::createSessionHandle(io_.get_executor(), nullptr);
    session->information.url = url;
    registry_.registerSession(session, "User of " + url, "", profileId);
    // The new token is the old one with a prefix: tok-b becomes renewed-tok-b, and a second
    // renewal adds the prefix again. Tests can thus read from a token how often it was renewed.
    NativeLoginResult r{session,
                        url,
                        {"User of " + url, ""},
                        RefreshInfo{"renewed-" + token, username, deviceUUID, std::nullopt}};
    co_return r;
  }
  // Clears the sessions only; stored profiles and tokens are not touched.
  void logout() override { registry_.clearSessions(); }

  std::set<std::string> failing;
  std::vector<std::string> tried;

 private:
  asio::io_context& io_;
  SessionRegistry& registry_;
};

// The members are declared in the order they depend on each other: storage uses keys, signIn uses
// io and registry, and auth uses registry, storage and signIn. Changing the order would hand out
// references to objects not yet built.
class AuthStateTest : public ::testing::Test {
 protected:
  // Writes the profile to the storage without telling auth, so a test calls this before start()
  // for the profile to be reconnected. An empty token stands for a profile that cannot be
  // reconnected.
  Profile stored(std::string id, std::string url, std::string token) {
    Profile p;
    p.id = id;
    p.name = "Profil " + id;
    p.pronoteUrl = url;
    p.username = "prof";
    p.pronoteToken = token;
    p.deviceUUID = "device-" + id;
    storage.addNativeProfile(p);
    return p;
  }
  // at() throws for an id without a status, so a missing entry fails the test instead of reading
  // as an empty status.
  std::string statusOf(const AuthState& a, const std::string& id) {
    return a.profileStatuses().at(id);
  }
  // Registers the session without a profile id, as a sign-in does before a profile exists for it.
  // setNativeSessionAction then has to attach it to a profile.
  NativeLoginResult freshSignIn(const std::string& url, const std::string& name) {
    auto session = pronote::createSessionHandle(io.get_executor(), nullptr);
    session->information.url = url;
    registry.registerSession(session, name);
    return NativeLoginResult{
        session, url, {name, ""}, RefreshInfo{"tok-" + name, "login", "dev", "nav"}};
  }

  asio::io_context io;
  testing::TempDir dir;
  ProfileKeyProvider keys{nullptr, std::make_unique<FileKeyStore>(dir.path() / "k")};
  ProfileStorage storage{dir.path(), keys};
  SessionRegistry registry;
  FakeSignIn signIn{io, registry};
  AuthState auth{registry, storage, signIn};
};

// Covers three profiles: "a" is preferred but refused, "b" works, and "c" has no token.
TEST_F(AuthStateTest, StartUpSkipsAFailingPreferredProfileAndActivatesTheOther) {
  stored("a", "https://a.example", "tok-a");
  stored("b", "https://b.example", "tok-b");
  stored("c", "https://c.example", "");
  storage.saveActiveProfileId("a");
  signIn.failing = {"https://a.example"};
  int changes = 0;
  auth.onChange = [&] { ++changes; };

  EXPECT_TRUE(auth.isLoading());
  runCoroutine(io, auth.start());

  EXPECT_FALSE(auth.isLoading());
  EXPECT_GT(changes, 0);
  // Compared as sets, since the order of the attempts is not fixed here. Profile c must be absent:
  // without a token it is not even tried.
  EXPECT_EQ(std::set<std::string>(signIn.tried.begin(), signIn.tried.end()),
            (std::set<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(statusOf(auth, "a"), "disconnected");
  EXPECT_EQ(statusOf(auth, "b"), "connected");
  EXPECT_EQ(statusOf(auth, "c"), "disconnected");
  EXPECT_EQ(auth.activeProfileId(), "b");
  // The fallback is stored too, so "b" replaces "a" as the preferred profile for the next start.
  EXPECT_EQ(storage.loadActiveProfileId(), "b");
  EXPECT_EQ(registry.activeKey(), "b");
  // Callers get a fixed marker that says a session exists, not the token of the profile.
  EXPECT_EQ(auth.token(), kNativeSessionMarker);
  EXPECT_EQ(auth.user()->name, "User of https://b.example");
  EXPECT_TRUE(auth.isAuthenticated());

  auto list = storage.loadNativeProfiles();
  EXPECT_EQ(list[0].pronoteToken, "tok-a");  // failure leaves the stored token alone
  EXPECT_EQ(list[1].pronoteToken, "renewed-tok-b");
  EXPECT_EQ(list[1].userName, "User of https://b.example");
  // The list kept in memory has to receive the renewed token as well as the storage, or the two
  // would differ.
  EXPECT_EQ(auth.profiles()[1].pronoteToken, "renewed-tok-b");
}

TEST_F(AuthStateTest, StartUpWithoutProfilesOrWithEveryFailureSignsNobodyIn) {
  runCoroutine(io, auth.start());
  EXPECT_FALSE(auth.isLoading());
  EXPECT_FALSE(auth.isAuthenticated());

  stored("a", "https://a.example", "tok-a");
  signIn.failing = {"https://a.example"};
  // A second object, since the first has already done its start-up with an empty storage.
  AuthState second(registry, storage, signIn);
  runCoroutine(io, second.start());
  EXPECT_FALSE(second.isLoading());
  EXPECT_FALSE(second.activeProfileId());
  EXPECT_FALSE(second.isAuthenticated());
}

TEST_F(AuthStateTest, FreshSignInBecomesTheActiveStoredProfile) {
  stored("a", "https://a.example", "tok-a");
  runCoroutine(io, auth.start());
  ASSERT_EQ(auth.activeProfileId(), "a");

  auth.setNativeSessionAction(freshSignIn("https://new.example", "Mme Curie"), "Demo Pronote");
  auto list = storage.loadNativeProfiles();
  ASSERT_EQ(list.size(), 2u);
  // A copy, because list is loaded again further down and the id and name are compared with it.
  const Profile added = list[1];
  EXPECT_EQ(added.name, "Demo Pronote");
  EXPECT_EQ(added.pronoteToken, "tok-Mme Curie");
  EXPECT_EQ(added.navigatorIdentifier, "nav");
  EXPECT_EQ(auth.activeProfileId(), added.id);
  EXPECT_EQ(storage.loadActiveProfileId(), added.id);
  EXPECT_EQ(registry.activeKey(), added.id);
  // The session has moved from the default entry to the profile's id; leaving it in both would
  // make one session appear twice.
  EXPECT_FALSE(registry.hasSession(std::string(kDefaultEntryKey)));
  EXPECT_EQ(statusOf(auth, added.id), "connected");

  // Signing in again to the same address keeps the profile's id and name, replaces the token.
  auth.setNativeSessionAction(freshSignIn("https://new.example", "Mme Curie 2"));
  list = storage.loadNativeProfiles();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, added.id);
  EXPECT_EQ(list[1].name, "Demo Pronote");
  EXPECT_EQ(list[1].pronoteToken, "tok-Mme Curie 2");
}

TEST_F(AuthStateTest, SwitchAndReconnectFailWithTheirCodes) {
  stored("a", "https://a.example", "tok-a");
  stored("n", "https://n.example", "");
  stored("f", "https://f.example", "tok-f");
  signIn.failing = {"https://f.example"};
  runCoroutine(io, auth.start());

  // A missing token is reported differently by the two calls: switching gives RECONNECTION_FAILED,
  // reconnecting gives NO_TOKEN. The coroutines are wrapped in functions so that each one is
  // created only when its row runs.
  struct Case {
    const char* what;
    std::function<asio::awaitable<void>()> call;
    const char* code;
    const char* id;
  } cases[] = {
      {"switch without token", [&] { return auth.switchProfile("n"); }, "RECONNECTION_FAILED", "n"},
      {"switch failing", [&] { return auth.switchProfile("f"); }, "RECONNECTION_FAILED", "f"},
      {"reconnect without token", [&] { return auth.reconnectProfile("n"); }, "NO_TOKEN", "n"},
      {"reconnect failing", [&] { return auth.reconnectProfile("f"); }, "RECONNECTION_FAILED", "f"},
  };
  for (auto& c : cases) {
    try {
      runCoroutine(io, c.call());
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const AuthError& e) {
      EXPECT_STREQ(e.what(), c.code) << c.what;
    }
    EXPECT_EQ(statusOf(auth, c.id), "disconnected") << c.what;
    // A failed attempt must leave the working session in place, so "a" stays active after each
    // row.
    EXPECT_EQ(auth.activeProfileId(), "a") << c.what;
  }
  // An unknown id is ignored.
  runCoroutine(io, auth.switchProfile("unknown"));
  EXPECT_EQ(auth.activeProfileId(), "a");
}

TEST_F(AuthStateTest, SwitchingReconnectsAProfileWithoutSession) {
  stored("a", "https://a.example", "tok-a");
  stored("b", "https://b.example", "tok-b");
  signIn.failing = {"https://b.example"};
  runCoroutine(io, auth.start());
  // From here "b" is accepted, so it goes from a failed start-up to a profile that can be
  // reconnected.
  signIn.failing.clear();

  runCoroutine(io, auth.reconnectProfile("b"));
  EXPECT_EQ(statusOf(auth, "b"), "connected");
  EXPECT_EQ(registry.activeKey(), "a");  // reconnecting alone does not change the active profile

  // Switching has to change the active profile in three places: in AuthState, in the registry and
  // in the storage.
  runCoroutine(io, auth.switchProfile("b"));
  EXPECT_EQ(auth.activeProfileId(), "b");
  EXPECT_EQ(registry.activeKey(), "b");
  EXPECT_EQ(storage.loadActiveProfileId(), "b");
}

TEST_F(AuthStateTest, RemovingTheActiveProfileWithoutOtherSessionSignsOutButKeepsProfiles) {
  stored("a", "https://a.example", "tok-a");
  stored("b", "https://b.example", "tok-b");
  // With "b" refused at start-up, no other session is left to take over once "a" is removed.
  signIn.failing = {"https://b.example"};
  runCoroutine(io, auth.start());
  ASSERT_EQ(auth.activeProfileId(), "a");

  auth.removeProfile("a");
  EXPECT_FALSE(auth.activeProfileId());
  EXPECT_FALSE(auth.user());
  EXPECT_FALSE(auth.token());
  EXPECT_FALSE(auth.isAuthenticated());
  ASSERT_EQ(auth.profiles().size(), 1u);
  EXPECT_EQ(auth.profiles()[0].id, "b");
  EXPECT_FALSE(auth.profileStatuses().count("a"));
}

TEST_F(AuthStateTest, LogoutKeepsStoredProfilesSoTheNextStartReconnectsThem) {
  stored("a", "https://a.example", "tok-a");
  stored("b", "https://b.example", "tok-b");
  runCoroutine(io, auth.start());
  auth.renameProfile("b", "Collège");
  auth.logoutAllAction();
  EXPECT_FALSE(registry.hasAnySession());
  EXPECT_FALSE(auth.isAuthenticated());
  EXPECT_EQ(statusOf(auth, "a"), "disconnected");
  EXPECT_EQ(statusOf(auth, "b"), "disconnected");

  signIn.tried.clear();
  // Built over the same storage to play the next run of the program. Both profiles are tried
  // again, which shows that the logout left their tokens in place.
  AuthState restarted(registry, storage, signIn);
  runCoroutine(io, restarted.start());
  EXPECT_EQ(signIn.tried.size(), 2u);
  EXPECT_EQ(restarted.activeProfileId(), "a");
  EXPECT_EQ(restarted.profiles()[1].name, "Collège");
}

TEST_F(AuthStateTest, SnapshotCarriesNoSecrets) {
  Profile p = stored("a", "https://a.example", "tok-secret");
  p.automationBlob = AutomationBlob{"salt-x", "iv-x", "cipher-x"};
  // Storing the same profile again puts the automation record on the existing entry, which is
  // checked below as profiles[0].
  storage.addNativeProfile(p);
  runCoroutine(io, auth.start());
  const json snap = auth.snapshot();
  // Searching the whole text finds a secret under whatever key it might appear; the interface
  // learns only through hasToken and hasAutomation that one exists.
  const std::string text = snap.dump();
  for (const char* secret : {"tok-secret", "renewed-tok-secret", "cipher-x", "salt-x"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  const json& profile = snap["profiles"][0];
  EXPECT_EQ(profile["hasToken"], true);
  EXPECT_EQ(profile["hasAutomation"], true);
  EXPECT_EQ(snap["activeProfileId"], "a");
  EXPECT_EQ(snap["isLoading"], false);
  EXPECT_EQ(snap["profileStatuses"]["a"], "connected");
}

// Opened in binary mode so that no platform changes line ends or control bytes before the
// comparison.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(AuthStateTest, ACorruptedFileIsKeptByteForByteUntilTheUserStartsAfresh) {
  // The text breaks off inside a string and holds raw control bytes, so it cannot be parsed as
  // JSON.
  const std::string corrupted = "{\"brivel_profiles\": \"enc:v2:keyring:AAAA\x01\x02 broken";
  std::ofstream(dir.path() / kCredentialsFile, std::ios::binary) << corrupted;
  // Separate objects over the damaged file, since the fixture's own storage was built before that
  // file existed.
  ProfileStorage damaged{dir.path(), keys};
  AuthState state{registry, damaged, signIn};
  runCoroutine(io, state.start());
  EXPECT_TRUE(state.profiles().empty());
  EXPECT_EQ(state.snapshot()["profilesUnreadable"], true);
  EXPECT_TRUE(state.snapshot()["profilesUnreadableMessage"].is_string());

  // The sign-in holds for this run, and says that the profile could not be stored.
  state.setNativeSessionAction(freshSignIn("https://a.example", "Mme Curie"));
  ASSERT_EQ(state.profiles().size(), 1u);
  EXPECT_EQ(state.activeProfileId(), state.profiles()[0].id);
  EXPECT_EQ(registry.activeKey(), state.profiles()[0].id);
  const json snap = state.snapshot();
  // Only the start of the message is compared, because the reason after it can vary.
  EXPECT_TRUE(snap["profileSaveError"].get<std::string>().starts_with(
      "Impossible d'enregistrer le compte : "));
  state.renameProfile(state.profiles()[0].id, "Lycée");
  // Reading the profiles again must not lose the one that exists only in memory, nor its new name.
  state.refreshProfiles();
  EXPECT_EQ(state.profiles()[0].name, "Lycée");
  // Sign-in, rename and refresh have all passed by now, and none of them may have written over the
  // unreadable file.
  EXPECT_EQ(readFile(dir.path() / kCredentialsFile), corrupted);

  // Starting afresh moves the file aside untouched and stores this run's profile.
  state.resetProfiles();
  // The file moved aside is found by its prefix, as the rest of its name is not fixed here.
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("credentials.json.unreadable-"))
      aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), corrupted);
  EXPECT_EQ(state.snapshot()["profilesUnreadable"], false);
  EXPECT_TRUE(state.snapshot()["profileSaveError"].is_null());
  // A new storage object reads from disk, which proves that the profile was really written and not
  // just remembered.
  ProfileStorage reopened{dir.path(), keys};
  auto list = reopened.loadNativeProfiles();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Lycée");
  EXPECT_EQ(reopened.loadActiveProfileId(), list[0].id);
}

TEST_F(AuthStateTest, AFileThatCannotBeReplacedIsReportedWhileTheSignInHolds) {
  stored("a", "https://a.example", "tok-a");
  // A folder where the file should be: every save fails, whoever runs the test.
  const auto file = dir.path() / kCredentialsFile;
  std::filesystem::remove(file);
  // The folder gets something inside it, because an empty one could be removed or replaced more
  // easily. Taking away write permission would not stop an administrator account.
  std::filesystem::create_directories(file / "blocking");
  auth.setNativeSessionAction(freshSignIn("https://b.example", "M. Martin"));
  // The obstacle goes away here, so that the rename further down can be saved.
  std::filesystem::remove_all(file);

  const json snap = auth.snapshot();
  EXPECT_EQ(snap["isAuthenticated"], true);
  EXPECT_EQ(snap["profilesUnreadable"], false);
  EXPECT_TRUE(snap["profileSaveError"].get<std::string>().starts_with(
      "Impossible d'enregistrer le compte : "));
  ASSERT_EQ(auth.profiles().size(), 2u);
  EXPECT_EQ(auth.activeProfileId(), auth.profiles()[1].id);
  // AuthState lists two profiles but the storage only one: the save that failed must not count as
  // done.
  EXPECT_EQ(storage.loadNativeProfiles().size(), 1u);

  // The next change that is stored clears the report; the session's profile stays listed.
  auth.renameProfile("a", "Collège");
  EXPECT_TRUE(auth.snapshot()["profileSaveError"].is_null());
  EXPECT_EQ(auth.profiles().size(), 2u);
}

TEST_F(AuthStateTest, AnExpiredActiveSessionIsRenewedOnceForEveryWaitingCaller) {
  stored("a", "https://a.example", "tok-a");
  runCoroutine(io, auth.start());
  signIn.tried.clear();

  // Two callers find the session expired at once: one reconnection serves both.
  std::vector<bool> renewed;
  // Both coroutines are queued before the loop runs. The first one pauses inside the fake sign-in,
  // which lets the second ask for a renewal while the first is still under way. An exception would
  // show up as false in the results.
  for (int i = 0; i < 2; ++i)
    asio::co_spawn(io, auth.renewActiveSession(),
                   [&](std::exception_ptr, bool r) { renewed.push_back(r); });
  // The earlier start() has already run this io_context to its end, and without restart() the next
  // run() would return at once.
  io.restart();
  io.run();
  EXPECT_EQ(renewed, (std::vector<bool>{true, true}));
  EXPECT_EQ(signIn.tried.size(), 1u);
  // One prefix comes from start() and one from the shared renewal; a second reconnection would
  // have added a third.
  EXPECT_EQ(storage.loadNativeProfiles()[0].pronoteToken, "renewed-renewed-tok-a");

  signIn.failing = {"https://a.example"};
  std::vector<json> seen;
  // Takes the snapshot at the moment of the announcement, so the status must already be updated
  // when onChange is called.
  auth.onChange = [&] { seen.push_back(auth.snapshot()); };
  // A refused renewal is reported as false and not as an exception.
  EXPECT_FALSE(runCoroutine(io, auth.renewActiveSession()));
  EXPECT_EQ(statusOf(auth, "a"), "disconnected");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["profileStatuses"]["a"], "disconnected");
}

}  // namespace
}  // namespace brivel::access
