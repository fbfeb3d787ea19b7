// The stored sign-in profiles and the active profile id, kept in the store file
// "credentials.json". The profile list holds login tokens, so its value is encrypted at rest; a
// plain JSON value from an older version is still read and is encrypted at the next save.
//
// A stored list is never lost: a file that cannot be read, or a sealed list that no key found
// opens (keyring not answering this time, key file replaced), is never written over. It reads as
// empty, every write of the list fails with a reason, and it stays as it is on disk until the
// user starts afresh (resetUnreadable), which first moves the file aside.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "access/profile.hpp"
#include "host/store.hpp"

namespace brivel::access {

inline constexpr const char* kProfilesKey = "brivel_profiles";
inline constexpr const char* kActiveProfileKey = "brivel_active_profile";
inline constexpr const char* kLegacyCredentialsKey = "brivel_credentials";
inline constexpr const char* kCredentialsFile = "credentials.json";

class ProfileKeyProvider;

// The list changes shared by the store and by callers that keep a list in memory when the store
// refuses it. Same pronoteUrl (exact text): that profile takes the given members and keeps its id.
void mergeProfileInto(std::vector<Profile>& list, const Profile& profile);
// Merges the members of `changes` (a JSON object) into the profile with that id; false when none.
bool updateProfileIn(std::vector<Profile>& list, const std::string& id,
                     const nlohmann::json& changes);

class ProfileStorage {
 public:
  // Opens "credentials.json" in `dir`. A file that cannot be read is left untouched: reads then
  // find nothing and writes fail until resetUnreadable().
  ProfileStorage(const std::filesystem::path& dir, ProfileKeyProvider& keys);

  // Converts a legacy single record first; an absent list is empty, and so is an unreadable one
  // (unreadable() then tells it apart).
  std::vector<Profile> loadNativeProfiles();
  // Each write returns false when nothing was written; lastError() then says why.
  bool saveNativeProfiles(const std::vector<Profile>& list);
  bool addNativeProfile(const Profile& profile);
  bool updateNativeProfile(const std::string& id, const nlohmann::json& changes);
  bool removeNativeProfile(const std::string& id);
  void clearAllNativeProfiles();
  std::optional<std::string> loadActiveProfileId();
  bool saveActiveProfileId(const std::string& id);

  // Whether the file or the stored list could not be read at the last look; French reason.
  bool unreadable() const { return unreadable_.has_value(); }
  const std::optional<std::string>& unreadableReason() const { return unreadable_; }
  // French reason of the latest failed write.
  const std::string& lastError() const { return lastError_; }

  // Moves the file aside as "credentials.json.unreadable-<UTC timestamp>" (kept byte for byte)
  // and goes on with an empty store. Returns the new name of the file; throws host::StoreError
  // when it cannot be moved.
  std::filesystem::path resetUnreadable();

 private:
  std::optional<std::string> readText(const std::string& key);
  bool writeText(const std::string& key, const std::string& value);
  void removeKey(const std::string& key);
  void convertLegacy();
  // Why the stored list must not be written over, if it must not.
  std::optional<std::string> writeRefusal();

  std::filesystem::path dir_;
  std::optional<host::Store> store_;
  ProfileKeyProvider& keys_;
  std::optional<std::string> unreadable_;
  std::string lastError_;
};

}  // namespace brivel::access
