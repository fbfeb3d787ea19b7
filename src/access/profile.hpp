// A stored sign-in account: enough to reconnect to one Pronote instance without a password.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace brivel::access {

struct AutomationBlob {
  std::string salt;
  std::string iv;
  std::string ciphertext;
};

struct Profile {
  std::string id;
  std::string name;
  std::string pronoteUrl;
  std::string username;
  std::string pronoteToken;
  std::string deviceUUID;
  std::string userName;
  std::string establishment;
  std::optional<std::string> navigatorIdentifier;
  std::optional<AutomationBlob> automationBlob;
  bool autoFillENT = false;
  // Members this version does not know (older records, later versions) are kept as they came.
  nlohmann::json extra = nlohmann::json::object();
};

void to_json(nlohmann::json& j, const AutomationBlob& v);
void from_json(const nlohmann::json& j, AutomationBlob& v);
// Reading is lenient: a member of the wrong type counts as absent.
void to_json(nlohmann::json& j, const Profile& v);
void from_json(const nlohmann::json& j, Profile& v);

// The profile as the interface may see it: no token, no automation record.
nlohmann::json publicProfile(const Profile& p);

// Default display name: the establishment, else the user's name, else "Mon établissement".
std::string defaultProfileName(const std::string& establishment, const std::string& userName);

// A random version-4 UUID in lower case.
std::string newUuid();

}  // namespace brivel::access
