#include "access/auth_state.hpp"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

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
  if (r.refreshInfo) {
    if (!r.refreshInfo->token.empty()) changes["pronoteToken"] = r.refreshInfo->token;
    if (!r.refreshInfo->username.empty()) changes["username"] = r.refreshInfo->username;
    if (!r.refreshInfo->deviceUUID.empty()) changes["deviceUUID"] = r.refreshInfo->deviceUUID;
  }
  return changes;
}

void applyChanges(Profile& profile, const json& changes) {
  json merged = profile;
  merged.update(changes);
  profile = merged.get<Profile>();
}

}  // namespace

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

void AuthState::activate(const std::string& id, LoginUser user) {
  registry_.setActiveProfile(id);
  activeProfileId_ = id;
  storage_.saveActiveProfileId(id);
  token_ = kNativeSessionMarker;
  user_ = std::move(user);
}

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
      asio::steady_timer allSettled(ex, asio::steady_timer::time_point::max());
      auto pending = std::make_shared<std::size_t>(0);
      for (const auto& p : profiles_) {
        if (p.pronoteToken.empty()) continue;
        ++*pending;
        asio::co_spawn(
            ex,
            [this, p, &reconnected]() -> asio::awaitable<void> {
              try {
                auto r = co_await signIn_.reconnectToken(p.pronoteUrl, p.username, p.pronoteToken,
                                                         p.deviceUUID, p.id);
                storage_.updateNativeProfile(p.id, renewal(r));
                reconnected.emplace(p.id, std::move(r));
              } catch (const std::exception& e) {
                host::log_warning("[Auth] Token reconnect failed for " + p.name + ": " + e.what());
              }
            },
            [pending, &allSettled](std::exception_ptr) {
              if (--*pending == 0) allSettled.cancel();
            });
      }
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
        applyChanges(p, renewal(it->second));
        if (!fallback) fallback = p.id;
      }
      std::optional<std::string> chosen = reconnected.count(preferred) ? preferred : fallback;
      if (chosen) {
        const Profile* p = findProfile(*chosen);
        activate(*chosen, LoginUser{p->userName, p->establishment});
      }
    }
  } catch (const std::exception& e) {
    host::log_error(std::string("[Auth] Start-up reconnection failed: ") + e.what());
  }
  isLoading_ = false;
  changed();
}

void AuthState::setNativeSessionAction(const NativeLoginResult& result,
                                       std::optional<std::string> label) {
  const std::string& address = result.url;
  std::optional<Profile> existing;
  for (const auto& p : storage_.loadNativeProfiles())
    if (p.pronoteUrl == address) existing = p;
  std::string id = existing ? existing->id : newUuid();

  registry_.adoptDefaultEntry(id);
  registry_.setActiveProfile(id);
  token_ = kNativeSessionMarker;
  user_ = result.user;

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

  storage_.addNativeProfile(profile);
  storage_.saveActiveProfileId(id);
  profiles_ = storage_.loadNativeProfiles();
  activeProfileId_ = id;
  statuses_[id] = kConnected;
  changed();
}

void AuthState::refreshTokenAction(std::string token) {
  token_ = std::move(token);
  changed();
}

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
  storage_.updateNativeProfile(profile.id, renewal(*result));
  profiles_ = storage_.loadNativeProfiles();
  statuses_[profile.id] = kConnected;
  co_return std::move(*result);
}

asio::awaitable<void> AuthState::switchProfile(std::string id) {
  const Profile* found = findProfile(id);
  if (!found) co_return;
  Profile profile = *found;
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

void AuthState::removeProfile(const std::string& id) {
  registry_.removeSession(id);
  storage_.removeNativeProfile(id);
  profiles_ = storage_.loadNativeProfiles();
  statuses_.erase(id);
  if (activeProfileId_ == id) {
    const Profile* next = nullptr;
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
  storage_.updateNativeProfile(id, json{{"name", name}});
  profiles_ = storage_.loadNativeProfiles();
  changed();
}

void AuthState::refreshProfiles() {
  profiles_ = storage_.loadNativeProfiles();
  changed();
}

void AuthState::logoutAction() {
  signIn_.logout();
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
  return json{{"isAuthenticated", isAuthenticated()},
              {"isLoading", isLoading_},
              {"user", user},
              {"profiles", profiles},
              {"activeProfileId", activeProfileId_ ? json(*activeProfileId_) : json(nullptr)},
              {"profileStatuses", statuses_}};
}

}  // namespace brivel::access
