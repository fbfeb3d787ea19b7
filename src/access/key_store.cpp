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

#include "access/secret_box.hpp"

namespace brivel::access {

// ---- key file ----

KeyLookup FileKeyStore::load() {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return {KeyLookup::Status::Missing, {}};
  std::ifstream in(path_, std::ios::binary);
  if (!in) return {KeyLookup::Status::Unavailable, {}};
  std::stringstream text;
  text << in.rdbuf();
  std::string encoded = text.str();
  while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.pop_back();
  auto key = base64Decode(encoded);
  if (!key || key->size() != kSealKeySize) return {KeyLookup::Status::Unavailable, {}};
  return {KeyLookup::Status::Found, *key};
}

bool FileKeyStore::store(const std::string& key) {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  auto tmp = path_;
  tmp += ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = base64Encode(key) + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void FileKeyStore::erase() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

// ---- Secret Service ----

namespace {

const SecretSchema* profileKeySchema() {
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
  GCancellable* cancel = g_cancellable_new();
  auto task = std::make_shared<std::packaged_task<T(GCancellable*)>>(call);
  auto result = task->get_future();
  g_object_ref(cancel);
  std::thread([task, cancel] {
    (*task)(cancel);
    g_object_unref(cancel);
  }).detach();
  std::optional<T> out;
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
  auto lookup = withTimeout<KeyLookup>(timeout_, [purpose = purpose_](GCancellable* cancel) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(profileKeySchema(), cancel, &error, "purpose",
                                                purpose.c_str(), nullptr);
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

const std::string& ProfileKeyProvider::key() {
  if (!key_.empty()) return key_;
  KeyLookup fromFile = file_->load();
  if (keyring_) {
    KeyLookup fromKeyring = keyring_->load();
    if (fromKeyring.status == KeyLookup::Status::Found) return key_ = fromKeyring.key;
    if (fromKeyring.status == KeyLookup::Status::Missing) {
      std::string key = fromFile.status == KeyLookup::Status::Found ? fromFile.key : newSealKey();
      if (keyring_->store(key)) {
        if (fromFile.status == KeyLookup::Status::Found) file_->erase();
        return key_ = key;
      }
    }
  }
  if (fromFile.status == KeyLookup::Status::Found) return key_ = fromFile.key;
  std::string key = newSealKey();
  // When even the key file cannot be written the key lives for this run only; values saved now
  // cannot be read at the next start, which then simply shows no profile.
  file_->store(key);
  return key_ = key;
}

std::unique_ptr<ProfileKeyProvider> defaultProfileKeyProvider(
    const std::filesystem::path& configDir) {
  return std::make_unique<ProfileKeyProvider>(
      std::make_unique<SecretServiceKeyStore>(),
      std::make_unique<FileKeyStore>(configDir / "profiles.key"));
}

}  // namespace brivel::access
