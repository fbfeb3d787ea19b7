// Signing in to a Pronote instance: the four login flows (user name and password, login token,
// ENT ticket, captured ENT page), the challenge-response steps they share, the double-
// authentication requests and the end of the login.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "pronote/constants.hpp"
#include "pronote/info.hpp"
#include "pronote/session.hpp"

namespace brivel::pronote {

inline constexpr std::string_view kDesktopUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

inline constexpr int kSecuritySourceMaxLength = 30;

// Actions the server asks of the client (`actionsDoubleAuth`).
enum class DoubleAuthClientAction : int {
  AIHMSC_PersonnalisationMotDePasse = 0,
  AIHMSC_ChoixStrategie = 1,
  AIHMSC_SaisieCodePINetSource = 3,
  AIHMSC_SaisieSourcePourNotifSeulement = 5,
};
// The `action` of "SecurisationCompteDoubleAuth".
enum class DoubleAuthServerAction : int {
  csch_LibellesSourceConnexionDejaConnus = 2,
  csch_EnregistrerChoixUtilisateur = 3,
};

struct LoginResult {
  std::optional<std::string> token;  // login token for the next sign-in without password
  std::string username;
  int kind = 0;
  std::string url;
  std::string navigatorIdentifier;
};
void to_json(nlohmann::json& j, const LoginResult& r);
void from_json(const nlohmann::json& j, LoginResult& r);

struct CredentialsLoginOptions {
  std::string url;
  AccountKind kind = AccountKind::TEACHER;
  std::string username;
  std::string password;
  std::string deviceUUID;
  bool mobile = true;
  bool deviceAlreadyRegistered = false;
  std::optional<std::string> navigatorIdentifier;
  ServiceConstants constants;
};

struct TokenLoginOptions {
  std::string url;
  AccountKind kind = AccountKind::TEACHER;
  std::string username;
  std::string token;
  std::string deviceUUID;
  bool mobile = true;
  std::optional<std::string> navigatorIdentifier;
  ServiceConstants constants;
};

struct CASLoginOptions {
  std::string url;
  AccountKind kind = AccountKind::TEACHER;
  std::string identifiant;  // the ticket captured by the ENT sign-in window
  std::string deviceUUID;
  bool deviceAlreadyRegistered = false;
  std::optional<std::string> navigatorIdentifier;
  ServiceConstants constants;
};

// Each flow fills in `session` and returns the result, or raises (SecurityError when the server
// demands the double-authentication step).
asio::awaitable<LoginResult> loginCredentials(SessionHandle& session,
                                              CredentialsLoginOptions options);
asio::awaitable<LoginResult> loginToken(SessionHandle& session, TokenLoginOptions options);
asio::awaitable<LoginResult> loginCAS(SessionHandle& session, CASLoginOptions options);
asio::awaitable<LoginResult> loginCASFromHTML(SessionHandle& session, std::string page,
                                              std::string address, std::string deviceUUID,
                                              std::optional<std::string> navigatorIdentifier,
                                              bool deviceAlreadyRegistered,
                                              ServiceConstants constants);

// Sends the user parameters and returns the result; also used after the double-authentication
// step. `authentication` and `identity` are the data members of the two answers.
asio::awaitable<LoginResult> finishLoginManually(SessionHandle& session,
                                                 nlohmann::json authentication,
                                                 nlohmann::json identity,
                                                 std::string initialUsername);

// Whether the server already knows a device of that name; names over 30 characters raise
// SecuritySourceTooLongError before anything is sent.
asio::awaitable<bool> securitySource(SessionHandle& session, std::string deviceName);

struct SecurityChoices {
  std::optional<int> mode;
  std::optional<std::string> password;
  std::optional<std::string> pin;
  std::optional<std::string> deviceName;
};
// Saves the double-authentication choices; a login token in the answer replaces the one in
// `handle.context.authentication`.
asio::awaitable<void> securitySave(SessionHandle& session, SecurityHandle& handle,
                                   SecurityChoices choices);

// The shared steps, public for the demo instance and tests.
struct IdentifyOptions {
  std::string username;
  std::string deviceUUID;         // empty: no device field is sent
  bool firstDevice = false;       // demandeConnexionAppliMobile
  bool reuse = false;             // enConnexionAppliMobile
  bool qrCode = false;            // demandeConnexionAppliMobileJeton
  bool ent = false;               // pourENT
  bool deviceInformation = true;  // informationsAppareil sent, else null
};
nlohmann::json identificationArguments(int accountKind, const IdentifyOptions& options);
// Sends "Identification"; returns its data member (the identity).
asio::awaitable<nlohmann::json> identify(SessionHandle& session, const IdentifyOptions& options);

// Key bytes: user name (one byte per character) followed by the upper-case hex SHA-256 of the
// bytes of `alea` and the secret.
Bytes deriveKey(std::string_view username, std::string_view secret,
                const std::optional<std::string>& alea);
// Re-encrypts every other character of the decrypted challenge; raises BadCredentialsError.
std::string solveChallenge(std::string_view challengeHex, std::string_view key,
                           std::string_view iv);
// Raises the error an `Acces` value stands for, or returns when the login may go on.
void checkAccess(const nlohmann::json& authentication);
// The session key carried by `cle` ("12,34,...") as bytes.
Bytes decodeSessionKey(std::string_view cleHex, std::string_view key, std::string_view iv);
SecurityHandle buildSecurityHandle(const nlohmann::json& authentication,
                                   const nlohmann::json& identity, std::string initialUsername);

}  // namespace brivel::pronote
