/*
 * Runs the Pronote sign-in flows and brings each successful one to the same end. prepare settles
 * the service constants, a flow runs on a new session, then finish starts the pings and registers
 * that session, and the caller adds what the next sign-in needs. If a flow run by signIn demands
 * double authentication, NativeSecurityError carries the session out, and nativeCompleteSecurity
 * takes it back to end the login. finish must come after the login, since it makes the session
 * visible in the registry.
 */
#include "access/native_auth.hpp"

#include "access/fetchers.hpp"
#include "access/profile.hpp"
#include "pronote/auth.hpp"
#include "pronote/presence.hpp"

namespace brivel::access {
namespace {

std::string trimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string orEmpty(const std::optional<std::string>& v) {
  return v.value_or("");
}

}  // namespace

std::string securityDeviceName(const std::string& navigatorIdentifier,
                               const std::string& deviceUUID) {
  // An identifier shorter than 8 characters is used whole.
  const std::string& source = navigatorIdentifier.empty() ? deviceUUID : navigatorIdentifier;
  return "Brivel " + source.substr(0, std::min<std::size_t>(8, source.size()));
}

// The registry is kept by reference and must outlive this object. An empty `makeFetcher` is
// replaced here, so newSession can call the factory without a check.
NativeAuth::NativeAuth(SessionRegistry& registry, asio::any_io_executor executor,
                       pronote::ServiceConstants constants, FetcherFactory makeFetcher)
    : registry_(registry),
      executor_(std::move(executor)),
      constants_(std::move(constants)),
      makeFetcher_(makeFetcher ? std::move(makeFetcher)
                               : FetcherFactory([] { return createCookieFetcher(); })) {}

// The session is not registered here, so one whose login fails never enters the registry.
std::shared_ptr<pronote::SessionHandle> NativeAuth::newSession() {
  return pronote::createSessionHandle(executor_, makeFetcher_());
}

// The hook changes a copy, so what it sets for one address does not carry over to the next
// sign-in. Flows call this before their first request, because the hook may have to start the
// instance they will contact.
pronote::ServiceConstants NativeAuth::prepare(const std::string& address) {
  pronote::ServiceConstants constants = constants_;
  if (beforeSignIn) beforeSignIn(address, constants);
  return constants;
}

// The name known to the session wins over `fallbackName`, and the same choice goes to the registry
// and to the result.
NativeLoginResult NativeAuth::finish(std::shared_ptr<pronote::SessionHandle> session,
                                     std::optional<std::string> profileId,
                                     std::string fallbackName) {
  pronote::startPresenceInterval(session);
  std::string name =
      session->user && !session->user->name.empty() ? session->user->name : std::move(fallbackName);
  registry_.registerSession(session, name, std::string(), std::move(profileId));
  NativeLoginResult result;
  result.url = session->information.url;
  result.user = LoginUser{name, ""};
  // The session is moved last, because the lines above still read through it.
  result.session = std::move(session);
  return result;
}

// Other exceptions from the flow pass through unchanged. On a security demand the session is
// shared with the pending record, so it outlives this coroutine.
asio::awaitable<NativeAuth::Signed> NativeAuth::signIn(std::string deviceUUID, bool isNewDevice,
                                                       Flow flow) {
  auto session = newSession();
  std::optional<pronote::LoginResult> login;
  std::optional<PendingSecurity> pending;
  try {
    login = co_await flow(*session);
  } catch (pronote::SecurityError& e) {
    pending = PendingSecurity{session, e.handle, e.handle.context, deviceUUID, isNewDevice};
  }
  if (pending) throw NativeSecurityError(std::move(*pending));
  co_return Signed{std::move(session), std::move(*login)};
}

asio::awaitable<NativeLoginResult> NativeAuth::nativeLoginCredentials(
    std::string url, std::string username, std::string password,
    std::optional<std::string> deviceUUID) {
  pronote::CredentialsLoginOptions options;
  options.constants = prepare(url);
  // Without a device id, a new one is made and the device is treated as unregistered, both in the
  // login options and in the pending security record.
  const bool known = deviceUUID.has_value();
  options.url = url;
  options.username = username;
  options.password = std::move(password);
  options.deviceUUID = deviceUUID.value_or(newUuid());
  options.mobile = false;
  options.deviceAlreadyRegistered = known;
  // Copied now because the flow moves `options` away, and the id is still needed for the refresh
  // information.
  const std::string device = options.deviceUUID;
  // The lambda refers to locals of this coroutine; they stay alive because signIn is awaited here.
  // Since it moves `options`, the flow can run only once.
  auto [session, login] = co_await signIn(device, !known, [&](pronote::SessionHandle& s) {
    return pronote::loginCredentials(s, std::move(options));
  });
  auto result = finish(session, std::nullopt, username);
  // Without a token there is nothing to reconnect with, so refreshInfo stays empty. The username
  // the login returns wins over the typed one.
  if (login.token) {
    result.refreshInfo = RefreshInfo{
        *login.token, login.username.empty() ? username : login.username, device, std::nullopt};
  }
  co_return result;
}

// Common end of both CAS logins. No username was typed, so there is no fallback name. Unlike the
// credentials login, refreshInfo is set even without a token, which is then an empty text.
NativeLoginResult NativeAuth::finishEnt(Signed signedIn, const std::string& deviceUUID,
                                        const std::string& navigator) {
  auto result = finish(signedIn.session, std::nullopt, "");
  const auto& login = signedIn.login;
  result.refreshInfo =
      RefreshInfo{orEmpty(login.token), login.username, deviceUUID,
                  login.navigatorIdentifier.empty() ? navigator : login.navigatorIdentifier};
  return result;
}

asio::awaitable<NativeLoginResult> NativeAuth::nativeLoginWithCAS(
    std::string url, std::string page, std::string deviceUUID, bool knownDevice,
    std::optional<std::string> navigatorIdentifier) {
  const auto constants = prepare(url);
  const std::string address = trimTrailingSlashes(url);
  // One value serves the flow and finishEnt, so if the login returns no identifier, the one it was
  // given is stored.
  const std::string navigator = navigatorIdentifier.value_or(newUuid());
  auto signedIn = co_await signIn(deviceUUID, !knownDevice, [&](pronote::SessionHandle& s) {
    return pronote::loginCASFromHTML(s, std::move(page), address, deviceUUID, navigator,
                                     knownDevice, constants);
  });
  co_return finishEnt(std::move(signedIn), deviceUUID, navigator);
}

asio::awaitable<NativeLoginResult> NativeAuth::nativeLoginWithCASTicket(
    std::string url, std::string identifiant, std::string deviceUUID, bool knownDevice,
    std::optional<std::string> navigatorIdentifier) {
  pronote::CASLoginOptions options;
  options.constants = prepare(url);
  // Kept apart from `options`, which is moved into the flow before finishEnt needs the identifier.
  const std::string navigator = navigatorIdentifier.value_or(newUuid());
  options.url = url;
  options.identifiant = std::move(identifiant);
  options.deviceUUID = deviceUUID;
  options.deviceAlreadyRegistered = knownDevice;
  options.navigatorIdentifier = navigator;
  auto signedIn = co_await signIn(deviceUUID, !knownDevice, [&](pronote::SessionHandle& s) {
    return pronote::loginCAS(s, std::move(options));
  });
  co_return finishEnt(std::move(signedIn), deviceUUID, navigator);
}

// Continues on the session held in `pending`, where the login was interrupted. The order is fixed:
// source for a new device, then the save, then the rest of the login. If a step throws, finish is
// not reached and nothing is registered.
asio::awaitable<NativeLoginResult> NativeAuth::nativeCompleteSecurity(
    PendingSecurity pending, std::optional<std::string> pin) {
  auto session = pending.session;
  if (pending.isNewDevice) co_await pronote::securitySource(*session, "Brivel");
  pronote::SecurityChoices choices;
  choices.pin = std::move(pin);
  choices.deviceName =
      securityDeviceName(session->instance.navigatorIdentifier, pending.deviceUUID);
  co_await pronote::securitySave(*session, pending.securityModal, std::move(choices));
  // This reference points into `pending`, a by-value parameter that lives in the coroutine frame
  // across the await.
  const auto& context = pending.securityModal.context;
  auto login = co_await pronote::finishLoginManually(*session, context.authentication,
                                                     context.identity, context.initialUsername);
  auto result = finish(session, std::nullopt, "");
  result.refreshInfo = RefreshInfo{orEmpty(login.token), login.username, pending.deviceUUID,
                                   login.navigatorIdentifier};
  co_return result;
}

asio::awaitable<NativeLoginResult> NativeAuth::nativeReconnectToken(std::string url,
                                                                    std::string username,
                                                                    std::string token,
                                                                    std::string deviceUUID,
                                                                    std::string profileId) {
  // This flow does not go through signIn, so a SecurityError reaches the caller as it is, not as
  // NativeSecurityError.
  const auto constants = prepare(url);
  auto session = newSession();
  pronote::TokenLoginOptions options;
  options.url = url;
  options.kind = pronote::AccountKind::TEACHER;
  options.username = username;
  options.token = std::move(token);
  options.deviceUUID = deviceUUID;
  options.mobile = false;
  options.constants = constants;
  auto login = co_await pronote::loginToken(*session, std::move(options));
  // The one flow that passes a profile id, tying the session to the profile being reconnected.
  auto result = finish(session, profileId, username);
  result.refreshInfo =
      RefreshInfo{orEmpty(login.token), login.username.empty() ? username : login.username,
                  deviceUUID, login.navigatorIdentifier};
  co_return result;
}

void NativeAuth::nativeLogout() {
  registry_.clearSessions();
}

}  // namespace brivel::access
