/*
 * Keeps the key that seals stored profile values, in the desktop keyring or, failing that, in a
 * file. Both stores report Found, Missing or Unavailable, and the provider relies on the
 * difference: only Missing allows a new key to be made there. Sealing picks one key and writes its
 * source into the value; opening tries that source first, then the other. Keys found are
 * remembered in memory, and a file key moves to the keyring once the keyring answers and has none.
 */
#include "access/key_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "access/secret_box.hpp"
#include "host/store.hpp"

namespace brivel::access {

// ---- key file ----

KeyLookup FileKeyStore::load() {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return {KeyLookup::Status::Missing, {}};
  std::ifstream in(path_, std::ios::binary);
  // A file that is there but cannot be opened is Unavailable, not Missing; otherwise sealingKey
  // would write a new key over it.
  if (!in) return {KeyLookup::Status::Unavailable, {}};
  std::stringstream text;
  text << in.rdbuf();
  std::string encoded = text.str();
  while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.pop_back();
  auto key = base64Decode(encoded);
  // Damaged text or a key of the wrong length is reported the same way, so the file is kept.
  if (!key || key->size() != kSealKeySize) return {KeyLookup::Status::Unavailable, {}};
  return {KeyLookup::Status::Found, *key};
}

bool FileKeyStore::store(const std::string& key) {
  try {
    host::write_file_atomically(path_, base64Encode(key) + "\n");
    return true;
  } catch (const host::StoreError&) {
    return false;
  }
}

void FileKeyStore::erase() {
  // With the error code, a file already gone or not removable raises nothing.
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

// ---- Secret Service ----

namespace {

const SecretSchema* profileKeySchema() {
  // Static because a keyring call that timed out may still use the schema after its caller has
  // returned. The null entry ends the attribute list, and "purpose" must match the name passed in
  // each call below.
  static const SecretSchema schema = {
      "com.brivel.app.ProfileKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Without a session bus, libsecret would try to start one; skip the keyring instead.
bool sessionBusReachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A configured address is taken as reachable without connecting; the timeout covers a bus that
  // does not answer.
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0;
}

// Runs a blocking keyring call on its own thread and waits at most `timeout`; on timeout the
// call is cancelled and left to finish on its own.
template <class T, class F>
std::optional<T> withTimeout(std::chrono::milliseconds timeout, F call) {
  // Two references are held, one for this function and one for the thread, because either may
  // finish last. The task is shared for the same reason.
  GCancellable* cancel = g_cancellable_new();
  auto task = std::make_shared<std::packaged_task<T(GCancellable*)>>(call);
  auto result = task->get_future();
  g_object_ref(cancel);
  std::thread([task, cancel] {
    (*task)(cancel);
    g_object_unref(cancel);
  }).detach();
  std::optional<T> out;
  // Destroying the future of a packaged_task does not wait for it, so returning after a timeout
  // does not block.
  if (result.wait_for(timeout) == std::future_status::ready) {
    out = result.get();
  } else {
    g_cancellable_cancel(cancel);
  }
  g_object_unref(cancel);
  return out;
}

}  // namespace

KeyLookup SecretServiceKeyStore::load() {
  if (!sessionBusReachable()) return {KeyLookup::Status::Unavailable, {}};
  // The purpose is captured by value, as the thread may outlive this store.
  auto lookup = withTimeout<KeyLookup>(timeout_, [purpose = purpose_](GCancellable* cancel) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(profileKeySchema(), cancel, &error, "purpose",
                                                purpose.c_str(), nullptr);
    // libsecret returns null both on failure and when nothing matches; only the error tells them
    // apart. A failure must not pass for Missing, which would lead to a new key.
    if (error) {
      g_error_free(error);
      return KeyLookup{KeyLookup::Status::Unavailable, {}};
    }
    if (!secret) return KeyLookup{KeyLookup::Status::Missing, {}};
    auto key = base64Decode(secret);
    secret_password_free(secret);
    if (!key || key->size() != kSealKeySize) return KeyLookup{KeyLookup::Status::Unavailable, {}};
    return KeyLookup{KeyLookup::Status::Found, *key};
  });
  // No answer in time counts as Unavailable for the same reason.
  return lookup.value_or(KeyLookup{KeyLookup::Status::Unavailable, {}});
}

bool SecretServiceKeyStore::store(const std::string& key) {
  if (!sessionBusReachable()) return false;
  std::string encoded = base64Encode(key);
  auto stored = withTimeout<bool>(timeout_, [encoded, purpose = purpose_](GCancellable* cancel) {
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(profileKeySchema(), SECRET_COLLECTION_DEFAULT,
                                             "Brivel profile list key", encoded.c_str(), cancel,
                                             &error, "purpose", purpose.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok == TRUE;
  });
  // False covers a timeout as well as a refusal, so the caller does not rely on a key that was not
  // confirmed as stored.
  return stored.value_or(false);
}

void SecretServiceKeyStore::erase() {
  if (!sessionBusReachable()) return;
  withTimeout<bool>(timeout_, [purpose = purpose_](GCancellable* cancel) {
    GError* error = nullptr;
    gboolean ok = secret_password_clear_sync(profileKeySchema(), cancel, &error, "purpose",
                                             purpose.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok == TRUE;
  });
}

// ---- choice ----

KeyStore* ProfileKeyProvider::storeOf(const std::string& source) const {
  // An unknown or empty source gives null, which openValue uses to ignore a source it does not
  // recognise.
  if (source == kKeyringSource) return keyring_.get();
  if (source == kKeyFileSource) return file_.get();
  return nullptr;
}

KeyLookup ProfileKeyProvider::lookup(const std::string& source) {
  // Only found keys are remembered. A keyring that was locked or slow is therefore asked again on
  // the next lookup.
  if (auto it = found_.find(source); it != found_.end())
    return {KeyLookup::Status::Found, it->second};
  KeyStore* store = storeOf(source);
  if (!store) return {KeyLookup::Status::Unavailable, {}};
  KeyLookup result = store->load();
  if (result.status == KeyLookup::Status::Found) found_[source] = result.key;
  return result;
}

// Chooses the key for new values: the keyring's own, then the file's key moved into the keyring,
// then a new keyring key, then the file's key where it is, and last a new file key. A choice is
// reused until a keyring key turns up.
ProfileKeyProvider::SourcedKey ProfileKeyProvider::sealingKey() {
  // A key file chosen while the keyring did not answer gives way once the keyring has a key.
  if (sealing_ && (sealing_->source == kKeyringSource || !found_.count(kKeyringSource)))
    return *sealing_;
  KeyLookup fromKeyring = lookup(kKeyringSource);
  if (fromKeyring.status == KeyLookup::Status::Found)
    return *(sealing_ = SourcedKey{kKeyringSource, fromKeyring.key});
  KeyLookup fromFile = lookup(kKeyFileSource);
  const bool fileHasKey = fromFile.status == KeyLookup::Status::Found;
  // Only a keyring that answered and holds nothing is given a key; one that did not answer may
  // already have its own.
  if (fromKeyring.status == KeyLookup::Status::Missing) {
    // An existing file key is reused rather than replaced, so values sealed with it still open
    // through the keyring.
    std::string key = fileHasKey ? fromFile.key : newSealKey();
    if (keyring_->store(key)) {
      found_[kKeyringSource] = key;
      if (fileHasKey) {
        // The file goes only after the keyring has confirmed the key, so a copy exists at every
        // moment.
        file_->erase();
        found_.erase(kKeyFileSource);
      }
      return *(sealing_ = SourcedKey{kKeyringSource, key});
    }
  }
  if (fileHasKey) return *(sealing_ = SourcedKey{kKeyFileSource, fromFile.key});
  // A key file that exists but cannot be read is never replaced: values it sealed would be lost.
  if (fromFile.status != KeyLookup::Status::Missing)
    throw std::runtime_error("le fichier de clé des comptes ne peut pas être lu");
  std::string key = newSealKey();
  // A key that cannot be kept is not used, since values sealed with it could not be opened after a
  // restart.
  if (!file_->store(key))
    throw std::runtime_error("aucune clé de chiffrement ne peut être conservée");
  found_[kKeyFileSource] = key;
  return *(sealing_ = SourcedKey{kKeyFileSource, key});
}

std::string ProfileKeyProvider::sealValue(std::string_view plain) {
  SourcedKey key = sealingKey();
  // The source is recorded with the value so that openValue knows where to look first.
  return seal(plain, key.key, key.source);
}

std::optional<std::string> ProfileKeyProvider::openValue(std::string_view stored) {
  std::vector<std::string> order;
  // A value recorded as sealed from the file gives the order file, keyring; one with no known
  // source gives keyring, file.
  if (std::string recorded = sealSource(stored); storeOf(recorded)) order.push_back(recorded);
  for (const char* source : {kKeyringSource, kKeyFileSource})
    if (order.empty() || order.front() != source) order.push_back(source);
  for (const auto& source : order) {
    KeyLookup found = lookup(source);
    if (found.status != KeyLookup::Status::Found) continue;
    // A key that does not open the value is not final. After a move to the keyring, a value marked
    // with the file source finds no file and opens with the keyring's copy.
    if (auto plain = unseal(stored, found.key)) return plain;
  }
  return std::nullopt;
}

std::unique_ptr<ProfileKeyProvider> defaultProfileKeyProvider(
    const std::filesystem::path& configDir) {
  return std::make_unique<ProfileKeyProvider>(
      std::make_unique<SecretServiceKeyStore>(),
      std::make_unique<FileKeyStore>(configDir / "profiles.key"));
}

}  // namespace brivel::access
