// What the server asks for when it demands the double-authentication step, and the context needed
// to finish the login afterwards.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace brivel::pronote {

struct PasswordRules {
  int maxLength = 0;
  int minLength = 0;
  std::vector<int> rules;
};

struct SecurityContext {
  nlohmann::json authentication;  // the whole "Authentification" answer (its data member)
  nlohmann::json identity;        // the "Identification" answer (its data member)
  std::string initialUsername;
};

struct SecurityHandle {
  std::vector<int> availableSecurityModes;
  std::optional<int> defaultSecurityMode;
  std::optional<PasswordRules> passwordRules;
  bool shouldCustomPassword = false;
  bool shouldCustomDoubleAuth = false;
  bool shouldEnterPIN = false;
  bool shouldEnterSource = false;
  SecurityContext context;
};

void to_json(nlohmann::json& j, const PasswordRules& r);
void from_json(const nlohmann::json& j, PasswordRules& r);
void to_json(nlohmann::json& j, const SecurityContext& c);
void from_json(const nlohmann::json& j, SecurityContext& c);
void to_json(nlohmann::json& j, const SecurityHandle& h);
void from_json(const nlohmann::json& j, SecurityHandle& h);

}  // namespace brivel::pronote
