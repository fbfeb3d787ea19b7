// Who is signed in: the stored profiles, their connection states and the active profile. Keeps
// the session registry, the stored profiles and the interface's view of them in step, and
// reconnects every profile that has a login token when the program starts.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/native_result.hpp"
#include "access/profile.hpp"

namespace brivel::access {

class SessionRegistry;
class ProfileStorage;

// The sign-in functions the authentication state relies on; the program uses the native ones,
// tests a fake.
class SignInFunctions {
 public:
  virtual ~SignInFunctions() = default;
  virtual asio::awaitable<NativeLoginResult> reconnectToken(std::string url, std::string username,
                                                            std::string token,
                                                            std::string deviceUUID,
                                                            std::string profileId) = 0;
  virtual void logout() = 0;
};

// The session marker sent wherever a bearer token is expected.
inline constexpr const char* kNativeSessionMarker = "__native_session__";

// Failures of switchProfile and reconnectProfile: "RECONNECTION_FAILED" or "NO_TOKEN".
class AuthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AuthState {
 public:
  AuthState(SessionRegistry& registry, ProfileStorage& storage, SignInFunctions& signIn)
      : registry_(registry), storage_(storage), signIn_(signIn) {}

  // Start-up: loads the profiles and reconnects every one with a token, in parallel.
  asio::awaitable<void> start();

  void setNativeSessionAction(const NativeLoginResult& result,
                              std::optional<std::string> label = std::nullopt);
  void refreshTokenAction(std::string token);
  asio::awaitable<void> switchProfile(std::string id);
  asio::awaitable<void> reconnectProfile(std::string id);
  void removeProfile(const std::string& id);
  void renameProfile(const std::string& id, const std::string& name);
  // Merges `changes` into the stored profile (and the list in memory when the store refuses
  // them); false when they could not be stored, profileSaveError() then says why.
  bool updateProfile(const std::string& id, const nlohmann::json& changes);
  void refreshProfiles();
  // Starts afresh when the stored profile list cannot be read: moves the file aside and stores
  // the profiles signed in during this run. Nothing happens while the list reads fine.
  void resetProfiles();
  // After the active session expired: reconnects the active profile once with its stored token.
  // False when that failed; the profile is then "disconnected". Several callers at once share
  // one reconnection.
  asio::awaitable<bool> renewActiveSession();
  void logoutAction();
  void logoutAllAction() { logoutAction(); }

  bool isAuthenticated() const;
  bool isLoading() const { return isLoading_; }
  const std::vector<Profile>& profiles() const { return profiles_; }
  const std::optional<std::string>& activeProfileId() const { return activeProfileId_; }
  const std::optional<LoginUser>& user() const { return user_; }
  const std::optional<std::string>& token() const { return token_; }
  // "connecting", "connected" or "disconnected" per profile id.
  const std::map<std::string, std::string>& profileStatuses() const { return statuses_; }

  // Why the latest profile change could not be stored (French), if it could not.
  const std::optional<std::string>& profileSaveError() const { return profileSaveError_; }

  // The state as the interface sees it; profiles without their secrets.
  nlohmann::json snapshot() const;

  // Called after every change of the state.
  std::function<void()> onChange;

 private:
  const Profile* findProfile(const std::string& id) const;
  void activate(const std::string& id, LoginUser user);
  // Records whether the latest profile change reached the store.
  void noteSave(bool saved);
  // The stored list (with this run's unstored profiles that still have a session), or the list
  // in memory while the stored one cannot be read.
  std::vector<Profile> reloadProfiles();
  void setStatus(const std::string& id, const char* status);
  // Reconnects one profile and stores what the sign-in renewed; throws AuthError on failure.
  asio::awaitable<NativeLoginResult> reconnectAndStore(const Profile& profile);
  void changed();

  SessionRegistry& registry_;
  ProfileStorage& storage_;
  SignInFunctions& signIn_;

  std::optional<std::string> token_;
  std::optional<LoginUser> user_;
  bool isLoading_ = true;
  std::vector<Profile> profiles_;
  std::optional<std::string> activeProfileId_;
  std::map<std::string, std::string> statuses_;
  std::optional<std::string> profileSaveError_;
  struct Renewal;
  std::shared_ptr<Renewal> renewing_;
};

}  // namespace brivel::access
