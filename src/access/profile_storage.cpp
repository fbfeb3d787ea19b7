#include "access/profile_storage.hpp"

#include "access/key_store.hpp"
#include "access/secret_box.hpp"
#include "host/log.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ProfileStorage::ProfileStorage(const std::filesystem::path& dir, ProfileKeyProvider& keys)
    : keys_(keys) {
  try {
    store_ = host::Store::load(dir, kCredentialsFile);
  } catch (const std::exception& e) {
    host::log_error(std::string("[nativeStorage] LOAD ") + kCredentialsFile +
                    " FAILED: " + e.what());
  }
}

std::optional<std::string> ProfileStorage::readText(const std::string& key) {
  try {
    if (!store_) throw std::runtime_error("store file unreadable");
    auto value = store_->get(key);
    if (!value || value->is_null()) return std::nullopt;
    std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    if (key == kProfilesKey && isSealed(text)) {
      auto plain = unseal(text, keys_.key());
      if (!plain) throw std::runtime_error("encrypted value cannot be decrypted");
      return plain;
    }
    return text;
  } catch (const std::exception& e) {
    host::log_warning("[nativeStorage] GET " + key + " FAILED: " + e.what());
    return std::nullopt;
  }
}

void ProfileStorage::writeText(const std::string& key, const std::string& value) {
  try {
    if (!store_) throw std::runtime_error("store file unreadable");
    store_->set(key, key == kProfilesKey ? seal(value, keys_.key()) : value);
    store_->save();
  } catch (const std::exception& e) {
    host::log_warning("[nativeStorage] SET " + key + " FAILED: " + e.what());
  }
}

void ProfileStorage::removeKey(const std::string& key) {
  try {
    if (store_ && store_->remove(key)) store_->save();
  } catch (const std::exception&) {
    // A failing delete is ignored: the interface goes on with what it has in memory.
  }
}

void ProfileStorage::convertLegacy() {
  auto legacy = readText(kLegacyCredentialsKey);
  if (!legacy) return;
  json record = json::parse(*legacy, nullptr, false);
  if (record.is_object()) {
    Profile p;
    p.id = newUuid();
    p.userName = textOf(record, "userName");
    p.establishment = textOf(record, "establishment");
    p.name = defaultProfileName(p.establishment, p.userName);
    p.pronoteUrl = textOf(record, "pronoteUrl");
    p.username = textOf(record, "username");
    p.pronoteToken = textOf(record, "pronoteToken");
    p.deviceUUID = textOf(record, "deviceUUID");
    saveNativeProfiles({p});
  }
  removeKey(kLegacyCredentialsKey);
}

std::vector<Profile> ProfileStorage::loadNativeProfiles() {
  convertLegacy();
  std::vector<Profile> list;
  auto text = readText(kProfilesKey);
  if (!text) return list;
  json parsed = json::parse(*text, nullptr, false);
  if (!parsed.is_array()) return list;
  for (const auto& item : parsed) {
    // An entry that is not a profile record is skipped rather than failing the whole list.
    if (item.is_object()) list.push_back(item.get<Profile>());
  }
  return list;
}

void ProfileStorage::saveNativeProfiles(const std::vector<Profile>& list) {
  writeText(kProfilesKey, json(list).dump());
}

void ProfileStorage::addNativeProfile(const Profile& profile) {
  auto list = loadNativeProfiles();
  bool merged = false;
  for (auto& p : list) {
    if (p.pronoteUrl != profile.pronoteUrl) continue;
    std::string id = p.id;
    json changed = p;
    changed.update(json(profile));
    p = changed.get<Profile>();
    p.id = id;
    merged = true;
    break;
  }
  if (!merged) list.push_back(profile);
  saveNativeProfiles(list);
}

void ProfileStorage::updateNativeProfile(const std::string& id, const json& changes) {
  auto list = loadNativeProfiles();
  for (auto& p : list) {
    if (p.id != id) continue;
    json changed = p;
    changed.update(changes);
    p = changed.get<Profile>();
    p.id = id;
    saveNativeProfiles(list);
    return;
  }
}

void ProfileStorage::removeNativeProfile(const std::string& id) {
  auto list = loadNativeProfiles();
  std::erase_if(list, [&](const Profile& p) { return p.id == id; });
  saveNativeProfiles(list);
}

void ProfileStorage::clearAllNativeProfiles() {
  removeKey(kProfilesKey);
  removeKey(kActiveProfileKey);
}

std::optional<std::string> ProfileStorage::loadActiveProfileId() {
  return readText(kActiveProfileKey);
}

void ProfileStorage::saveActiveProfileId(const std::string& id) {
  writeText(kActiveProfileKey, id);
}

}  // namespace brivel::access
