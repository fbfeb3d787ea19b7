// Wrong secret codes per profile, kept in a store file so that quitting the program does not give
// a guesser fresh tries: 4 wrong codes lock the profile for 10 minutes. The sign-in screen and
// the voice sign-in share these counts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brivel::signin {

inline constexpr int kMaxCodeAttempts = 4;
inline constexpr std::int64_t kCodeLockMs = 600000;
inline constexpr const char* kLockoutFile = "signin-lockout.json";

struct LockoutRecord {
  int attempts = 0;
  std::optional<std::int64_t> lockedUntil;  // milliseconds since 1970, only while locked
};

struct LockState {
  bool locked = false;
  std::int64_t remainingMs = 0;
};

class CodeLockout {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since 1970

  // The store file lives in `dir`; `clock` is the system clock when empty.
  explicit CodeLockout(std::filesystem::path dir, Clock clock = {});

  // An expired lock is forgotten here, so the count starts again at 0.
  LockState check(const std::string& profileId);
  LockoutRecord recordFailure(const std::string& profileId);
  // After a right code, when the automation is removed, and with the profile.
  void clear(const std::string& profileId);

  static nlohmann::json toJson(const LockoutRecord& record);

 private:
  LockoutRecord read(const std::string& profileId) const;
  std::int64_t now() const;

  std::filesystem::path dir_;
  Clock clock_;
};

}  // namespace brivel::signin
