// What the client learns about an instance before and right after signing in: the cleaned base
// address, the public description (infoMobileApp.json), the session opened by the instance page,
// the instance parameters (school calendar) and the user parameters.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/fetcher.hpp"
#include "pronote/constants.hpp"
#include "pronote/session.hpp"

namespace brivel::pronote {

// Scheme, host and path only; a final "*.html" segment and one trailing "/" removed.
// Throws std::invalid_argument when the address has no scheme or host.
std::string cleanURL(std::string_view address);

struct InstanceAccount {
  std::string name;
  std::string path;
};

// The public description of an instance.
struct InstanceInformation {
  std::string name;
  nlohmann::json version;  // as the instance gives it
  std::optional<Date> date;
  std::vector<InstanceAccount> accounts;
  std::optional<std::string> casURL;  // present when sign-in goes through an ENT
  std::optional<std::string> casToken;
};
void to_json(nlohmann::json& j, const InstanceInformation& i);
void from_json(const nlohmann::json& j, InstanceInformation& i);

InstanceInformation decodeInstanceInformation(const nlohmann::json& body);
// GET {cleaned address}/infoMobileApp.json?id={mobile application id}.
asio::awaitable<InstanceInformation> instance(std::string address, net::Fetcher fetcher,
                                              ServiceConstants constants);

struct SessionInformationOptions {
  std::string base;  // cleaned address
  int kind = static_cast<int>(AccountKind::TEACHER);
  std::vector<std::string> cookies;                         // "name=value"
  std::vector<std::pair<std::string, std::string>> params;  // query, in order
  bool mobile = true;
  std::optional<std::string> userAgent;
  ServiceConstants constants;  // the built-in RSA key fills in a page that gives none
};

struct PageSession {
  SessionInformation information;
  Version version;
};

// The instance page's address for the options: {base}/[mobile.]{eleve|parent|professeur}.html?...
std::string sessionPageAddress(const SessionInformationOptions& options);

// Fetches the instance page and reads its session. Raises PageUnavailableError without a version
// mark; when the start object cannot be read, SuspendedIPError, PageUnavailableError or
// BusyPageError as the page says.
asio::awaitable<PageSession> sessionInformation(SessionInformationOptions options,
                                                net::Fetcher fetcher);
// The same from captured page text; a start object that cannot be read raises as it failed.
PageSession sessionInformationFromHTML(std::string_view page, std::string_view address,
                                       const ServiceConstants& constants);

// Pieces of the page reading, public for the demo instance and tests.
std::optional<Version> pageVersion(std::string_view page);
// The page's start object as JSON; throws (std::runtime_error or a parse error) when unreadable.
nlohmann::json pageStartObject(std::string_view page);
SessionInformation buildSessionInformation(const nlohmann::json& start, std::string url,
                                           const Version& version,
                                           const ServiceConstants& constants);

// The client IV as the server expects it in "FonctionParametres" (`Uuid`).
std::string clientIvField(const SessionInformation& information);

// Sends "FonctionParametres" and decodes the school calendar.
asio::awaitable<InstanceParameters> instanceParameters(
    SessionHandle& session, std::optional<std::string> navigatorIdentifier);
InstanceParameters decodeInstanceParameters(const nlohmann::json& data,
                                            const std::optional<std::string>& navigatorIdentifier,
                                            const Clock& clock);

// Sends "ParametresUtilisateur" and decodes who is signed in.
asio::awaitable<UserParameters> userParameters(SessionHandle& session);
UserParameters decodeUserParameters(const nlohmann::json& data, const SessionHandle& session);
Authorizations decodeAuthorizations(const nlohmann::json& autorisations);
// Makes the resource at `index` the one operations act for; throws std::out_of_range.
void use(SessionHandle& session, std::size_t index);

void to_json(nlohmann::json& j, const PageSession& p);

}  // namespace brivel::pronote
