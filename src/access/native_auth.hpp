// The native sign-in functions: each creates a fresh session with its own cookie jar, runs one
// Pronote login flow, starts the session's presence pings and registers it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "access/auth_state.hpp"
#include "access/native_result.hpp"
#include "access/session_registry.hpp"
#include "net/fetcher.hpp"
#include "pronote/auth.hpp"
#include "pronote/constants.hpp"
#include "pronote/security_handle.hpp"

namespace brivel::access {

// A session waiting for the double-authentication step: in no registry entry, no pings.
struct PendingSecurity {
  std::shared_ptr<pronote::SessionHandle> session;
  pronote::SecurityHandle securityModal;
  pronote::SecurityContext context;
  std::string deviceUUID;
  bool isNewDevice = true;
};

class NativeSecurityError : public std::runtime_error {
 public:
  explicit NativeSecurityError(PendingSecurity pending)
      : std::runtime_error("Pronote demande un PIN de sécurité"), pending(std::move(pending)) {}
  static constexpr const char* kName = "NativeSecurityError";
  PendingSecurity pending;
};

// "Brivel " and the first 8 characters of the navigator identifier, else of the device id.
std::string securityDeviceName(const std::string& navigatorIdentifier,
                               const std::string& deviceUUID);

class NativeAuth : public SignInFunctions {
 public:
  using FetcherFactory = std::function<net::Fetcher()>;

  // `makeFetcher` gives each new session its fetcher (a fresh cookie fetcher by default).
  NativeAuth(SessionRegistry& registry, asio::any_io_executor executor,
             pronote::ServiceConstants constants, FetcherFactory makeFetcher = {});

  asio::awaitable<NativeLoginResult> nativeLoginCredentials(
      std::string url, std::string username, std::string password,
      std::optional<std::string> deviceUUID = std::nullopt);
  asio::awaitable<NativeLoginResult> nativeLoginWithCAS(
      std::string url, std::string page, std::string deviceUUID, bool knownDevice,
      std::optional<std::string> navigatorIdentifier = std::nullopt);
  asio::awaitable<NativeLoginResult> nativeLoginWithCASTicket(
      std::string url, std::string identifiant, std::string deviceUUID, bool knownDevice,
      std::optional<std::string> navigatorIdentifier = std::nullopt);
  asio::awaitable<NativeLoginResult> nativeCompleteSecurity(PendingSecurity pending,
                                                            std::optional<std::string> pin);
  asio::awaitable<NativeLoginResult> nativeReconnectToken(std::string url, std::string username,
                                                          std::string token, std::string deviceUUID,
                                                          std::string profileId);
  void nativeLogout();

  // SignInFunctions
  asio::awaitable<NativeLoginResult> reconnectToken(std::string url, std::string username,
                                                    std::string token, std::string deviceUUID,
                                                    std::string profileId) override {
    return nativeReconnectToken(std::move(url), std::move(username), std::move(token),
                                std::move(deviceUUID), std::move(profileId));
  }
  void logout() override { nativeLogout(); }

  // Called with the address and the service constants before every sign-in: the program starts
  // its embedded demo instance when the address names it, and gives that instance's constants.
  std::function<void(const std::string& address, pronote::ServiceConstants& constants)>
      beforeSignIn;

 private:
  struct Signed {
    std::shared_ptr<pronote::SessionHandle> session;
    pronote::LoginResult login;
  };
  using Flow = std::function<asio::awaitable<pronote::LoginResult>(pronote::SessionHandle&)>;
  // Runs one login flow on a fresh session; the double-authentication demand becomes
  // NativeSecurityError carrying the half-signed-in session.
  asio::awaitable<Signed> signIn(std::string deviceUUID, bool isNewDevice, Flow flow);
  NativeLoginResult finishEnt(Signed signedIn, const std::string& deviceUUID,
                              const std::string& navigator);
  std::shared_ptr<pronote::SessionHandle> newSession();
  pronote::ServiceConstants prepare(const std::string& address);
  NativeLoginResult finish(std::shared_ptr<pronote::SessionHandle> session,
                           std::optional<std::string> profileId, std::string fallbackName);

  SessionRegistry& registry_;
  asio::any_io_executor executor_;
  pronote::ServiceConstants constants_;
  FetcherFactory makeFetcher_;
};

}  // namespace brivel::access
