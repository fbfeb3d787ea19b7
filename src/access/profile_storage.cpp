/*
 * Keeps the saved accounts and the active profile id as text values in one store file. Each list
 * change loads the whole list, edits it in memory and writes it back through writeText, which
 * seals it, while readText opens sealed values on the way in. The two share unreadable_, set when
 * the file did not load or the stored list could not be opened, and cleared once a later look at
 * the list succeeds. writeText also asks writeRefusal before it replaces the list, so the empty
 * result of a failed read cannot overwrite stored accounts.
 */
#include "access/profile_storage.hpp"

#include <chrono>
#include <ctime>
#include <system_error>

#include "access/key_store.hpp"
#include "access/secret_box.hpp"
#include "host/log.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

constexpr const char* kSealedListUnreadable =
    "la liste des comptes enregistrés ne peut pas être déchiffrée (trousseau de clés "
    "indisponible ou clé remplacée)";

// A missing member and one of another type both give an empty string, so an odd legacy record
// converts member by member instead of throwing.
std::string textOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The detour through JSON replaces only the members present in `changes` and leaves the others as
// they were. The id is put back last, since `changes` may carry a different one. update() throws
// when `changes` is not an object.
void applyChanges(Profile& p, const json& changes) {
  const std::string id = p.id;
  json changed = p;
  changed.update(changes);
  p = changed.get<Profile>();
  p.id = id;
}

std::string fileUnreadable(const std::string& detail) {
  return "le fichier des comptes ne peut pas être lu (" + detail + ")";
}

// Eight digits, T, six digits and Z, with no character that is awkward in a file name. The 16
// characters and the terminator fit in the 32-byte buffer. Two calls within one second give the
// same text.
std::string utcStamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

}  // namespace

// Only the first profile with this address is changed. When none matches, the profile is appended
// with its own id.
void mergeProfileInto(std::vector<Profile>& list, const Profile& profile) {
  for (auto& p : list) {
    if (p.pronoteUrl != profile.pronoteUrl) continue;
    applyChanges(p, json(profile));
    return;
  }
  list.push_back(profile);
}

bool updateProfileIn(std::vector<Profile>& list, const std::string& id, const json& changes) {
  for (auto& p : list) {
    if (p.id != id) continue;
    applyChanges(p, changes);
    return true;
  }
  return false;
}

ProfileStorage::ProfileStorage(const std::filesystem::path& dir, ProfileKeyProvider& keys)
    : dir_(dir), keys_(keys) {
  // A failed load is caught so that construction still succeeds. store_ then stays empty, which
  // the methods below test before they use it.
  try {
    store_ = host::Store::load(dir, kCredentialsFile);
  } catch (const std::exception& e) {
    host::log_error(std::string("[nativeStorage] LOAD ") + kCredentialsFile +
                    " FAILED: " + e.what());
    unreadable_ = fileUnreadable(e.what());
  }
}

// Any failure is logged and reads as absent; for the profile list, unreadable() tells that case
// from a list that was never stored.
std::optional<std::string> ProfileStorage::readText(const std::string& key) {
  try {
    if (!store_) throw std::runtime_error("store file unreadable");
    auto value = store_->get(key);
    // The store answered, so an earlier verdict on the list is dropped; a failed decryption below
    // sets it again. Without a store_ the throw above comes first and the reason from loading
    // stays.
    if (key == kProfilesKey) unreadable_.reset();
    if (!value || value->is_null()) return std::nullopt;
    // A value held as JSON instead of text is handed on in serialized form, so callers can parse
    // both alike.
    std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    if (key == kProfilesKey && isSealed(text)) {
      auto plain = keys_.openValue(text);
      if (!plain) {
        unreadable_ = kSealedListUnreadable;
        throw std::runtime_error("encrypted value cannot be decrypted");
      }
      return plain;
    }
    return text;
  } catch (const std::exception& e) {
    host::log_warning("[nativeStorage] GET " + key + " FAILED: " + e.what());
    return std::nullopt;
  }
}

// Tries to open the stored list anew instead of relying on unreadable_, which only reflects the
// last look: keys may have become available or gone since. An absent or plain list may be
// replaced.
std::optional<std::string> ProfileStorage::writeRefusal() {
  if (!store_) return unreadable_;
  auto value = store_->get(kProfilesKey);
  if (value && value->is_string() && isSealed(value->get<std::string>()) &&
      !keys_.openValue(value->get<std::string>())) {
    unreadable_ = kSealedListUnreadable;
    return unreadable_;
  }
  return std::nullopt;
}

bool ProfileStorage::writeText(const std::string& key, const std::string& value) {
  try {
    if (!store_) throw std::runtime_error(unreadable_.value_or("store file unreadable"));
    std::string stored = value;
    if (key == kProfilesKey) {
      // Whatever throws up to the set() below leaves both memory and file untouched. Only the list
      // is checked and sealed; other keys, such as the active profile id, are stored as given.
      if (auto refusal = writeRefusal()) throw std::runtime_error(*refusal);
      stored = keys_.sealValue(value);
    }
    // A save that fails leaves the file as it was; memory goes back to match it.
    auto previous = store_->get(key);
    store_->set(key, stored);
    try {
      store_->save();
    } catch (const std::exception&) {
      if (previous)
        store_->set(key, *previous);
      else
        store_->remove(key);
      // Passed on to the outer handlers, which record the reason and turn it into a false result.
      throw;
    }
    return true;
  } catch (const host::StoreError& e) {
    // Store errors get a French lead-in here, while the refusal texts thrown above are already
    // full French messages and go through the next handler unchanged.
    lastError_ = std::string("écriture impossible (") + e.what() + ")";
  } catch (const std::exception& e) {
    lastError_ = e.what();
  }
  host::log_warning("[nativeStorage] SET " + key + " FAILED: " + lastError_);
  return false;
}

void ProfileStorage::removeKey(const std::string& key) {
  try {
    if (store_ && store_->remove(key)) store_->save();
  } catch (const std::exception&) {
    // A failing delete is ignored: the interface goes on with what it has in memory.
  }
}

// Turns the single legacy record into a profile with a new id. Runs at each load and returns at
// once when the key is gone. If the save fails the legacy key stays, so the next load tries again.
void ProfileStorage::convertLegacy() {
  auto legacy = readText(kLegacyCredentialsKey);
  if (!legacy) return;
  // With exceptions off, text that does not parse gives a discarded value, for which is_object()
  // is false.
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
    // The old record goes only once the converted list is safely written.
    if (!saveNativeProfiles({p})) return;
  }
  removeKey(kLegacyCredentialsKey);
}

// Conversion runs first so that a legacy record is already part of the list read below.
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

bool ProfileStorage::saveNativeProfiles(const std::vector<Profile>& list) {
  return writeText(kProfilesKey, json(list).dump());
}

// With an unreadable list, the load gives an empty one and the save is then refused, so the result
// is false and the stored list stays as it was. The update and removal below rest on the same
// refusal.
bool ProfileStorage::addNativeProfile(const Profile& profile) {
  auto list = loadNativeProfiles();
  mergeProfileInto(list, profile);
  return saveNativeProfiles(list);
}

bool ProfileStorage::updateNativeProfile(const std::string& id, const json& changes) {
  auto list = loadNativeProfiles();
  // An unknown id counts as success because there is nothing to change, unless the list could not
  // be read: the profile may then exist unseen.
  if (!updateProfileIn(list, id, changes)) return !unreadable();
  return saveNativeProfiles(list);
}

// The list is saved back even when no id matched, and the active profile id is not touched.
bool ProfileStorage::removeNativeProfile(const std::string& id) {
  auto list = loadNativeProfiles();
  std::erase_if(list, [&](const Profile& p) { return p.id == id; });
  return saveNativeProfiles(list);
}

void ProfileStorage::clearAllNativeProfiles() {
  removeKey(kProfilesKey);
  removeKey(kActiveProfileKey);
}

std::optional<std::string> ProfileStorage::loadActiveProfileId() {
  return readText(kActiveProfileKey);
}

bool ProfileStorage::saveActiveProfileId(const std::string& id) {
  return writeText(kActiveProfileKey, id);
}

// The rename comes before the load, so the old content is out of the way when the new store opens.
// If the rename fails, the throw leaves store_ and unreadable_ as they were, and writes go on
// being refused.
std::filesystem::path ProfileStorage::resetUnreadable() {
  const auto file = dir_ / kCredentialsFile;
  const auto aside = dir_ / (std::string(kCredentialsFile) + ".unreadable-" + utcStamp());
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    std::filesystem::rename(file, aside, ec);
    if (ec) throw host::StoreError(file.string() + ": cannot be moved aside: " + ec.message());
  }
  store_ = host::Store::load(dir_, kCredentialsFile);
  // Cleared last, so a load that throws leaves the reason in place.
  unreadable_.reset();
  return aside;
}

}  // namespace brivel::access
