/*
 * Signs profiles in and out by touching the registry or the sign-in functions first, then the
 * store, then the list in memory, and announcing the result last. A refused save does not undo a
 * change: noteSave() keeps the reason and the change is made in `profiles_` alone. renewal() turns
 * the result of a reconnection into JSON changes that suit both the store and the list in memory.
 * Reloads replace `profiles_` as a whole and the coroutines suspend, so methods that go on using a
 * profile copy it first.
 */
#include "access/auth_state.hpp"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>

#include "access/profile_storage.hpp"
#include "access/session_registry.hpp"
#include "host/log.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

constexpr const char* kConnecting = "connecting";
constexpr const char* kConnected = "connected";
constexpr const char* kDisconnected = "disconnected";

// What a successful token reconnection changes in the stored profile. A reconnection that brings
// no new token keeps the stored one: dropping it would make the next start unable to reconnect.
json renewal(const NativeLoginResult& r) {
  json changes{{"userName", r.user.name}, {"establishment", r.user.establishment}};
  // Empty values are left out because the merge would write them over the stored ones.
  if (r.refreshInfo) {
    if (!r.refreshInfo->token.empty()) changes["pronoteToken"] = r.refreshInfo->token;
    if (!r.refreshInfo->username.empty()) changes["username"] = r.refreshInfo->username;
    if (!r.refreshInfo->deviceUUID.empty()) changes["deviceUUID"] = r.refreshInfo->deviceUUID;
  }
  return changes;
}

// Goes through JSON so that the changes sent to the store also fit the list in memory; the keys
// must be those of Profile's JSON form. {"username": "b"} replaces that one field and leaves the
// token and the name alone.
void applyChanges(Profile& profile, const json& changes) {
  json merged = profile;
  merged.update(changes);
  profile = merged.get<Profile>();
}

}  // namespace

// The pointer leads into `profiles_` and dies when that list is replaced: copy the profile before
// a reload or a co_await.
const Profile* AuthState::findProfile(const std::string& id) const {
  for (const auto& p : profiles_)
    if (p.id == id) return &p;
  return nullptr;
}

void AuthState::changed() {
  if (onChange) onChange();
}

void AuthState::setStatus(const std::string& id, const char* status) {
  statuses_[id] = status;
  changed();
}

// A success wipes the earlier reason, so a caller that saves in several steps passes the combined
// outcome or reports failures only.
void AuthState::noteSave(bool saved) {
  if (saved)
    profileSaveError_.reset();
  else
    profileSaveError_ = "Impossible d'enregistrer le compte : " + storage_.lastError();
}

std::vector<Profile> AuthState::reloadProfiles() {
  auto stored = storage_.loadNativeProfiles();
  // Whether the file can be read is asked after the load; keeping the list in memory stops an
  // unreadable file from emptying it.
  if (storage_.unreadable()) return profiles_;
  // A profile signed in during this run that could not be stored stays while its session lives.
  for (const auto& p : profiles_) {
    const bool isStored =
        std::any_of(stored.begin(), stored.end(), [&](const Profile& s) { return s.id == p.id; });
    // With A stored and A and B in memory, B survives only while the registry has a session for
    // it. removeProfile() therefore ends the session before it reloads.
    if (!isStored && registry_.hasSession(p.id)) stored.push_back(p);
  }
  return stored;
}

// Notes a failure but no success, which would clear an earlier error about the list. It does not
// announce anything; the caller does so once the rest of its state is set.
void AuthState::activate(const std::string& id, LoginUser user) {
  registry_.setActiveProfile(id);
  activeProfileId_ = id;
  if (!storage_.saveActiveProfileId(id)) noteSave(false);
  token_ = kNativeSessionMarker;
  user_ = std::move(user);
}

// The marker in `token_` keeps this true without a registry session, until removeProfile() or
// logoutAction() resets it.
bool AuthState::isAuthenticated() const {
  return registry_.hasAnySession() || token_.has_value();
}

asio::awaitable<void> AuthState::start() {
  try {
    profiles_ = storage_.loadNativeProfiles();
    if (!profiles_.empty()) {
      for (const auto& p : profiles_)
        statuses_[p.id] = p.pronoteToken.empty() ? kDisconnected : kConnecting;
      std::string preferred = profiles_.front().id;
      if (auto stored = storage_.loadActiveProfileId(); stored && findProfile(*stored))
        preferred = *stored;
      changed();

      // Every token profile reconnects at once; the active key is chosen once all have settled.
      std::map<std::string, NativeLoginResult> reconnected;
      auto ex = co_await asio::this_coro::executor;
      // Set to the end of time, the timer serves as a signal: cancelling it wakes this coroutine
      // when the last reconnection has ended.
      asio::steady_timer allSettled(ex, asio::steady_timer::time_point::max());
      auto pending = std::make_shared<std::size_t>(0);
      for (const auto& p : profiles_) {
        if (p.pronoteToken.empty()) continue;
        ++*pending;
        // The task owns a copy of `p` but refers to `reconnected` and `allSettled` in this
        // coroutine's frame, which must therefore outlive it; the wait below sees to that.
        asio::co_spawn(
            ex,
            [this, p, &reconnected]() -> asio::awaitable<void> {
              try {
                auto r = co_await signIn_.reconnectToken(p.pronoteUrl, p.username, p.pronoteToken,
                                                         p.deviceUUID, p.id);
                // Only refusals are noted here: the tasks end in no fixed order, and one profile's
                // success would hide another's failure.
                if (!storage_.updateNativeProfile(p.id, renewal(r))) noteSave(false);
                reconnected.emplace(p.id, std::move(r));
              } catch (const std::exception& e) {
                host::log_warning("[Auth] Token reconnect failed for " + p.name + ": " + e.what());
              }
            },
            [pending, &allSettled](std::exception_ptr) {
              // Runs after a failed task as well, so the count reaches zero whatever the outcomes.
              if (--*pending == 0) allSettled.cancel();
            });
      }
      // Without a token profile nothing would cancel the timer and the wait would not end. The
      // cancellation arrives as an error code, which is ignored, instead of an exception.
      if (*pending > 0) {
        asio::error_code ec;
        co_await allSettled.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }

      std::optional<std::string> fallback;
      for (auto& p : profiles_) {
        if (p.pronoteToken.empty()) continue;
        auto it = reconnected.find(p.id);
        if (it == reconnected.end()) {
          statuses_[p.id] = kDisconnected;
          continue;
        }
        statuses_[p.id] = kConnected;
        // The task has already offered these changes to the store; this brings the list in memory
        // into step, even if the store refused them.
        applyChanges(p, renewal(it->second));
        if (!fallback) fallback = p.id;
      }
      // The first reconnected profile in list order stands in for a preferred one that failed:
      // with A, B and C, B preferred and only A and C back, A becomes active.
      std::optional<std::string> chosen = reconnected.count(preferred) ? preferred : fallback;
      if (chosen) {
        const Profile* p = findProfile(*chosen);
        activate(*chosen, LoginUser{p->userName, p->establishment});
      }
    }
  } catch (const std::exception& e) {
    host::log_error(std::string("[Auth] Start-up reconnection failed: ") + e.what());
  }
  // Outside the try block, so that a failed start-up also ends the loading state.
  isLoading_ = false;
  changed();
}

void AuthState::setNativeSessionAction(const NativeLoginResult& result,
                                       std::optional<std::string> label) {
  const std::string& address = result.url;
  // While the stored list cannot be read, this run's profiles live in memory only.
  std::vector<Profile> known = reloadProfiles();
  // The address decides whether the profile is known. A match lends its id to the new sign-in, and
  // among several matches the last one counts.
  std::optional<Profile> existing;
  for (const auto& p : known)
    if (p.pronoteUrl == address) existing = p;
  std::string id = existing ? existing->id : newUuid();

  registry_.adoptDefaultEntry(id);
  registry_.setActiveProfile(id);
  token_ = kNativeSessionMarker;
  user_ = result.user;

  // Starting from the known entry keeps what the sign-in does not supply, such as the name the
  // profile already has.
  Profile profile = existing.value_or(Profile{});
  profile.id = id;
  if (!existing) {
    profile.name = label && !label->empty()
                       ? *label
                       : defaultProfileName(result.user.establishment, result.user.name);
  }
  profile.pronoteUrl = address;
  const RefreshInfo refresh = result.refreshInfo.value_or(RefreshInfo{});
  profile.username = !refresh.username.empty() ? refresh.username : result.user.name;
  profile.pronoteToken = refresh.token;
  profile.deviceUUID = refresh.deviceUUID;
  if (refresh.navigatorIdentifier) profile.navigatorIdentifier = refresh.navigatorIdentifier;
  profile.userName = result.user.name;
  profile.establishment = result.user.establishment;

  // The sign-in holds for this run whether or not the profile could be stored.
  const bool listSaved = storage_.addNativeProfile(profile);
  // The active id is stored only after the list that contains it, and either refusal counts as a
  // failed save.
  const bool activeSaved = listSaved && storage_.saveActiveProfileId(id);
  noteSave(listSaved && activeSaved);
  if (listSaved) {
    profiles_ = reloadProfiles();
  } else {
    // The store did not take the profile, so it is merged into the list read before the attempt.
    profiles_ = std::move(known);
    mergeProfileInto(profiles_, profile);
  }
  activeProfileId_ = id;
  statuses_[id] = kConnected;
  changed();
}

void AuthState::refreshTokenAction(std::string token) {
  token_ = std::move(token);
  changed();
}

// `profile` must not refer into `profiles_`, which is replaced below; the callers pass a copy held
// in their own frame. On success the new status is not announced here, since the callers still
// have state to set.
asio::awaitable<NativeLoginResult> AuthState::reconnectAndStore(const Profile& profile) {
  setStatus(profile.id, kConnecting);
  std::optional<NativeLoginResult> result;
  try {
    result = co_await signIn_.reconnectToken(profile.pronoteUrl, profile.username,
                                             profile.pronoteToken, profile.deviceUUID, profile.id);
  } catch (const std::exception& e) {
    host::log_warning("[Auth] Token reconnect failed for " + profile.name + ": " + e.what());
  }
  if (!result) {
    setStatus(profile.id, kDisconnected);
    throw AuthError("RECONNECTION_FAILED");
  }
  const bool saved = storage_.updateNativeProfile(profile.id, renewal(*result));
  noteSave(saved);
  profiles_ = reloadProfiles();
  if (!saved) updateProfileIn(profiles_, profile.id, renewal(*result));
  statuses_[profile.id] = kConnected;
  co_return std::move(*result);
}

asio::awaitable<void> AuthState::switchProfile(std::string id) {
  const Profile* found = findProfile(id);
  if (!found) co_return;
  Profile profile = *found;
  // A live session needs no request: switching only changes which profile is active.
  if (registry_.hasSession(id)) {
    activate(id, LoginUser{profile.userName, profile.establishment});
    changed();
    co_return;
  }
  if (profile.pronoteToken.empty()) {
    setStatus(id, kDisconnected);
    throw AuthError("RECONNECTION_FAILED");
  }
  auto result = co_await reconnectAndStore(profile);
  // Reached only if the reconnection succeeded; a failure throws before this and leaves the
  // previous profile active.
  activate(id, result.user);
  changed();
}

asio::awaitable<void> AuthState::reconnectProfile(std::string id) {
  const Profile* found = findProfile(id);
  if (!found || found->pronoteToken.empty()) throw AuthError("NO_TOKEN");
  Profile profile = *found;
  co_await reconnectAndStore(profile);
  // The reconnection registered its session as the active one; the active profile only changes
  // through switchProfile, so the registry goes back to it.
  if (activeProfileId_ && *activeProfileId_ != id && registry_.hasSession(*activeProfileId_))
    registry_.setActiveProfile(*activeProfileId_);
  changed();
}

void AuthState::removeProfile(const std::string& idRef) {
  const std::string id = idRef;  // the caller's text may live in the list replaced below
  registry_.removeSession(id);
  const bool saved = storage_.removeNativeProfile(id);
  noteSave(saved);
  profiles_ = reloadProfiles();
  // Still needed after the reload, which brings the profile back when the store refused the
  // removal or cannot be read.
  std::erase_if(profiles_, [&](const Profile& p) { return p.id == id; });
  statuses_.erase(id);
  if (activeProfileId_ == id) {
    const Profile* next = nullptr;
    // Takes the first remaining profile with a live session, without any reconnection; if there is
    // none, the state becomes signed out.
    for (const auto& p : profiles_)
      if (!next && registry_.hasSession(p.id)) next = &p;
    if (next) {
      activate(next->id, LoginUser{next->userName, next->establishment});
    } else {
      token_.reset();
      user_.reset();
      activeProfileId_.reset();
    }
  }
  changed();
}

void AuthState::renameProfile(const std::string& id, const std::string& name) {
  updateProfile(id, json{{"name", name}});
}

bool AuthState::updateProfile(const std::string& idRef, const json& changes) {
  const std::string id = idRef;  // the caller's text may live in the list replaced below
  const bool saved = storage_.updateNativeProfile(id, changes);
  noteSave(saved);
  profiles_ = reloadProfiles();
  if (!saved) updateProfileIn(profiles_, id, changes);
  changed();
  return saved;
}

void AuthState::refreshProfiles() {
  profiles_ = reloadProfiles();
  changed();
}

void AuthState::resetProfiles() {
  // The returned list is dropped; the load is made so that unreadable() answers for the file as it
  // is now.
  storage_.loadNativeProfiles();
  if (!storage_.unreadable()) {
    changed();
    return;
  }
  try {
    auto aside = storage_.resetUnreadable();
    host::log_warning("[Auth] Unreadable profile list moved aside to " + aside.string());
  } catch (const std::exception& e) {
    throw std::runtime_error(
        std::string("Impossible de mettre de côté le fichier des comptes illisible : ") + e.what());
  }
  // The profiles signed in during this run are the new list.
  bool saved = profiles_.empty() || storage_.saveNativeProfiles(profiles_);
  // With no profile in memory there is no list to write, which counts as saved. The active id
  // follows only if the list did not fail.
  if (saved && activeProfileId_) saved = storage_.saveActiveProfileId(*activeProfileId_);
  noteSave(saved);
  changed();
}

// Shared by the callers of one renewal: `done` is cancelled when it ends, and `renewed` must hold
// the outcome by then.
struct AuthState::Renewal {
  explicit Renewal(const asio::any_io_executor& ex)
      : done(ex, asio::steady_timer::time_point::max()) {}
  asio::steady_timer done;
  bool renewed = false;
};

asio::awaitable<bool> AuthState::renewActiveSession() {
  if (renewing_) {
    // The local copy keeps the object alive, as `renewing_` is already reset when the waiting
    // caller resumes.
    auto shared = renewing_;
    asio::error_code ec;
    co_await shared->done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return shared->renewed;
  }
  if (!activeProfileId_) co_return false;
  const Profile* found = findProfile(*activeProfileId_);
  if (!found) co_return false;
  Profile profile = *found;
  if (profile.pronoteToken.empty()) {
    setStatus(profile.id, kDisconnected);
    co_return false;
  }
  // Nothing suspends between the test of `renewing_` and this assignment, so a second caller on
  // the same executor finds it set and waits.
  auto renewal = renewing_ = std::make_shared<Renewal>(co_await asio::this_coro::executor);
  try {
    co_await reconnectAndStore(profile);
    renewal->renewed = true;
    changed();
  } catch (const std::exception&) {
    // reconnectAndStore has marked the profile "disconnected".
  }
  // Cleared on failure too, so that the next expiry starts a new attempt instead of waiting on a
  // finished one.
  renewing_.reset();
  renewal->done.cancel();
  co_return renewal->renewed;
}

void AuthState::logoutAction() {
  signIn_.logout();
  // The profiles stay in the list with their tokens; only their statuses and the active identity
  // are dropped.
  for (auto& [id, status] : statuses_) status = kDisconnected;
  token_.reset();
  user_.reset();
  activeProfileId_.reset();
  changed();
}

json AuthState::snapshot() const {
  json profiles = json::array();
  for (const auto& p : profiles_) profiles.push_back(publicProfile(p));
  json user = nullptr;
  if (user_) user = json{{"name", user_->name}, {"establishment", user_->establishment}};
  // Absent values cross as null, not as missing keys, so the object has the same keys in each
  // state. The reason is dereferenced only when the list is unreadable.
  return json{{"isAuthenticated", isAuthenticated()},
              {"isLoading", isLoading_},
              {"user", user},
              {"profiles", profiles},
              {"activeProfileId", activeProfileId_ ? json(*activeProfileId_) : json(nullptr)},
              {"profileStatuses", statuses_},
              {"profilesUnreadable", storage_.unreadable()},
              {"profilesUnreadableMessage",
               storage_.unreadable()
                   ? json("Les comptes enregistrés ne peuvent pas être lus : " +
                          *storage_.unreadableReason() +
                          ". Ils sont conservés tels quels ; vous pouvez vous connecter pour "
                          "cette session, ou repartir de zéro.")
                   : json(nullptr)},
              {"profileSaveError", profileSaveError_ ? json(*profileSaveError_) : json(nullptr)}};
}

}  // namespace brivel::access
