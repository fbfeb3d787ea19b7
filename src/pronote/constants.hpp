// Deployment settings the protocol needs but does not own: Pronote's built-in RSA public key, the
// identifier of the mobile application sent to infoMobileApp.json and the GUID of the `bydlg`
// query parameter. The host's configuration holds the values; the access layer passes them in.
#pragma once

#include <string>
#include <string_view>

#include "pronote/errors.hpp"

namespace brivel::pronote {

struct ServiceConstants {
  // Built-in 1024-bit RSA public key, modulus and exponent in hexadecimal.
  std::string rsaModulus;
  std::string rsaExponent;
  // 36-character upper-case GUID of the mobile application.
  std::string mobileAppId;
  // 36-character upper-case GUID sent as `bydlg` with password sign-ins.
  std::string loginDialogGuid;
};

// A deployment setting the school service needs is not set. The French message names the
// setting and who can provide it.
class ConfigurationError : public PronoteError {
 public:
  explicit ConfigurationError(std::string_view setting);
  std::string_view name() const noexcept override { return "ConfigurationError"; }
  std::string setting;
};

// Returns `value`, or throws ConfigurationError naming the setting (its name in config.json) when
// it is empty.
const std::string& requireConstant(const std::string& value, std::string_view settingName);

}  // namespace brivel::pronote
