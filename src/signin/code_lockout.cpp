/*
 * Counts wrong secret codes per profile in a store file and turns the fourth into a timed lock.
 * The counts are reread from disk at each use, so separate CodeLockout objects over one directory
 * see each other's saved counts. A caller asks check before trying a code, then reports the result
 * through recordFailure or clear.
 */
#include "signin/code_lockout.hpp"

#include <chrono>

#include "host/store.hpp"

namespace brivel::signin {
namespace {

std::string key_of(const std::string& profileId) {
  return "brivel_lockout_" + profileId;
}

}  // namespace

CodeLockout::CodeLockout(std::filesystem::path dir, Clock clock)
    : dir_(std::move(dir)), clock_(std::move(clock)) {}

std::int64_t CodeLockout::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LockoutRecord CodeLockout::read(const std::string& profileId) const {
  // A missing or unreadable record counts as no failure so far; an unreadable file is left as
  // it is until the next write replaces it.
  LockoutRecord record;
  try {
    auto store = host::Store::load(dir_, kLockoutFile);
    auto value = store.get(key_of(profileId));
    if (!value || !value->is_object()) return record;
    // A negative stored count is read as 0, so it cannot grant extra tries.
    if (auto it = value->find("attempts"); it != value->end() && it->is_number_integer())
      record.attempts = std::max(0, it->get<int>());
    if (auto it = value->find("lockedUntil"); it != value->end() && it->is_number_integer())
      record.lockedUntil = it->get<std::int64_t>();
  } catch (const std::exception&) {
  }
  return record;
}

nlohmann::json CodeLockout::toJson(const LockoutRecord& record) {
  nlohmann::json j{{"attempts", record.attempts}};
  if (record.lockedUntil) j["lockedUntil"] = *record.lockedUntil;
  return j;
}

LockState CodeLockout::check(const std::string& profileId) {
  LockoutRecord record = read(profileId);
  if (!record.lockedUntil) return {};
  const std::int64_t remaining = *record.lockedUntil - now();
  // At the exact end time remaining is 0, which already counts as expired.
  if (remaining > 0) return {true, remaining};
  clear(profileId);
  return {};
}

LockoutRecord CodeLockout::recordFailure(const std::string& profileId) {
  // The new record starts without a lock: failures 1 to 3 store only the count, and the fourth
  // adds now + 600000 ms.
  LockoutRecord record{read(profileId).attempts + 1, std::nullopt};
  if (record.attempts >= kMaxCodeAttempts) record.lockedUntil = now() + kCodeLockMs;
  auto store = host::Store::load(dir_, kLockoutFile);
  store.set(key_of(profileId), toJson(record));
  store.save();
  return record;
}

void CodeLockout::clear(const std::string& profileId) {
  auto store = host::Store::load(dir_, kLockoutFile);
  if (store.remove(key_of(profileId))) store.save();
}

}  // namespace brivel::signin
