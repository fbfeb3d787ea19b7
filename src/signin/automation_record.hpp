// The automation record of an ENT sign-in (the recorded login steps, which hold the ENT password,
// and the Pronote security PIN), sealed under the teacher's four-digit secret code. The clear
// record only ever lives in memory, during a sign-in.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

#include "access/profile.hpp"

namespace brivel::signin {

using json = nlohmann::json;

inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kIvSize = 12;
inline constexpr int kKeyIterations = 100000;

// The one failure of opening a blob, whatever went wrong: a wrong code must not be told apart
// from a damaged blob.
inline constexpr const char* kCodeIncorrect = "Code incorrect";
class CodeIncorrect : public std::runtime_error {
 public:
  CodeIncorrect() : std::runtime_error(kCodeIncorrect) {}
};

// PBKDF2-HMAC-SHA-256 over the code's UTF-8 bytes and the salt: a 32-byte key.
std::string deriveCodeKey(std::string_view code, std::string_view salt);

// {entFormSteps: [...], pronotePin?}: sealed with a fresh salt and IV on every call.
access::AutomationBlob encryptAutomationRecord(const json& record, std::string_view code);
// The record; throws CodeIncorrect for a wrong code, a damaged blob or a record that is not JSON.
json decryptAutomationBlob(const access::AutomationBlob& blob, std::string_view code);

// The record to seal: the steps and, when there is one, the PIN.
json automationRecord(json steps, const std::string& pronotePin);

}  // namespace brivel::signin
