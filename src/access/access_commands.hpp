// The access layer on the bridge: authentication state and profile commands, native sign-in, and
// one command per screen data operation. Failures cross as {name, message, details?, status?}.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "access/auth_state.hpp"
#include "access/data_service.hpp"
#include "access/key_store.hpp"
#include "access/native_auth.hpp"
#include "access/profile_storage.hpp"
#include "access/session_registry.hpp"
#include "host/host.hpp"

namespace brivel::access {

// Everything the access layer keeps for the whole run. Built once the host's configuration is
// known; lives until the program ends.
struct AccessContext {
  // Profiles in `host.config.config_dir`, the profile key from the Secret Service or a key file
  // beside them.
  explicit AccessContext(host::Host& host);
  // Tests choose where the profile key lives and how sessions reach Pronote.
  AccessContext(host::Host& host, std::unique_ptr<ProfileKeyProvider> keys,
                NativeAuth::FetcherFactory makeFetcher);
  ~AccessContext();

  std::unique_ptr<ProfileKeyProvider> keys;
  std::unique_ptr<ProfileStorage> storage;
  SessionRegistry registry;
  std::unique_ptr<NativeAuth> nativeAuth;
  std::unique_ptr<DataService> data;
  std::unique_ptr<AuthState> auth;
  // Sign-ins waiting for the security PIN, by the id handed to the interface.
  std::map<std::string, PendingSecurity> pending;
  // The ENT sign-in attempt a pending sign-in came from, by the same id; signin_complete_security
  // answers it with the state and tells the sign-in layer, which keeps the typed PIN for the
  // attempt's automation record.
  std::map<std::string, std::uint64_t> pendingAttempts;
  std::function<void(std::uint64_t attempt, const std::optional<std::string>& pin)>
      securityCompleted;
  // Where download_file writes, and what opens a file it wrote with the desktop's default
  // application (the program sets it; without it the file is only saved).
  std::filesystem::path downloadFolder;
  std::function<void(const std::filesystem::path&)> openFile;
};

// Adds the commands to the host's table and announces every change of the authentication state
// as the event "auth-changed".
void register_access_commands(host::Host& host, AccessContext& ctx);

// Starts the start-up reconnection on the core executor; the interface finds `isLoading` true
// until it has finished.
void start_access(host::Host& host, AccessContext& ctx);

// A native sign-in, then its adoption as the active profile; answers the state's snapshot. A PIN
// demand keeps the pending session in `ctx.pending` and fails with {name: "NativeSecurityError",
// message, pendingId, shouldEnterPIN}.
using SignIn = std::function<asio::awaitable<NativeLoginResult>()>;
asio::awaitable<nlohmann::json> adoptSignIn(AccessContext& ctx, SignIn signIn,
                                            std::optional<std::string> label);

// The error object a failure crosses the bridge as.
nlohmann::json describeFailure(std::exception_ptr failure);

}  // namespace brivel::access
