// The stored sign-in profiles and the active profile id, kept in the store file
// "credentials.json". The profile list holds login tokens, so its value is encrypted at rest; a
// plain JSON value from an older version is still read and is encrypted at the next save.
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

class ProfileStorage {
 public:
  // Opens "credentials.json" in `dir`. A file that cannot be read is left untouched: every read
  // then finds nothing and every write is logged as failed.
  ProfileStorage(const std::filesystem::path& dir, ProfileKeyProvider& keys);

  // Converts a legacy single record first; an absent or unreadable list is empty.
  std::vector<Profile> loadNativeProfiles();
  void saveNativeProfiles(const std::vector<Profile>& list);
  // Same pronoteUrl (exact text): that profile takes the given members and keeps its id.
  void addNativeProfile(const Profile& profile);
  // Merges the members of `changes` (a JSON object) into the profile with that id.
  void updateNativeProfile(const std::string& id, const nlohmann::json& changes);
  void removeNativeProfile(const std::string& id);
  void clearAllNativeProfiles();
  std::optional<std::string> loadActiveProfileId();
  void saveActiveProfileId(const std::string& id);

 private:
  std::optional<std::string> readText(const std::string& key);
  void writeText(const std::string& key, const std::string& value);
  void removeKey(const std::string& key);
  void convertLegacy();

  std::optional<host::Store> store_;
  ProfileKeyProvider& keys_;
};

}  // namespace brivel::access
