// What a finished native sign-in hands back: the session, who signed in, and what to store for
// the next start.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace brivel::pronote {
struct SessionHandle;
}

namespace brivel::access {

struct LoginUser {
  std::string name;
  std::string establishment;
};

struct RefreshInfo {
  std::string token;
  std::string username;
  std::string deviceUUID;
  std::optional<std::string> navigatorIdentifier;
};

struct NativeLoginResult {
  std::shared_ptr<pronote::SessionHandle> session;
  // The session's instance address (its `information.url`).
  std::string url;
  LoginUser user;
  std::optional<RefreshInfo> refreshInfo;
};

}  // namespace brivel::access
