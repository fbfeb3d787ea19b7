// Where the key that encrypts the profile list lives: the Secret Service (libsecret) when a
// keyring answers, else a key file readable by the user alone. Both sit behind KeyStore so that
// tests never reach the real keyring or home folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace brivel::access {

struct KeyLookup {
  enum class Status { Found, Missing, Unavailable };
  Status status = Status::Unavailable;
  std::string key;  // raw key bytes when Found
};

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual KeyLookup load() = 0;
  // False when the key could not be kept.
  virtual bool store(const std::string& key) = 0;
  // Forgets the key (after it moved elsewhere); failures are ignored.
  virtual void erase() {}
};

// A file holding the Base64 key, mode 0600, written through a temporary file and a rename.
class FileKeyStore : public KeyStore {
 public:
  explicit FileKeyStore(std::filesystem::path path) : path_(std::move(path)) {}
  KeyLookup load() override;
  bool store(const std::string& key) override;
  void erase() override;

 private:
  std::filesystem::path path_;
};

// The user's keyring over D-Bus. Every call gives up after `timeout` (a session without a keyring
// daemon must not hold the program back) and then reports Unavailable. The item is found by its
// `purpose` attribute; tests give their own so that they never touch the program's key.
class SecretServiceKeyStore : public KeyStore {
 public:
  explicit SecretServiceKeyStore(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                 std::string purpose = "profiles")
      : timeout_(timeout), purpose_(std::move(purpose)) {}
  KeyLookup load() override;
  bool store(const std::string& key) override;
  void erase() override;

 private:
  std::chrono::milliseconds timeout_;
  std::string purpose_;
};

// Chooses and caches the key: the keyring's when it answers (a key file left by an earlier run
// without keyring moves into it, so values it protected stay readable), else the key file's; a
// new key is made when neither holds one.
class ProfileKeyProvider {
 public:
  ProfileKeyProvider(std::unique_ptr<KeyStore> keyring, std::unique_ptr<KeyStore> file)
      : keyring_(std::move(keyring)), file_(std::move(file)) {}
  const std::string& key();

 private:
  std::unique_ptr<KeyStore> keyring_;  // may be null
  std::unique_ptr<KeyStore> file_;
  std::string key_;
};

// The program's provider: Secret Service, then <configDir>/profiles.key.
std::unique_ptr<ProfileKeyProvider> defaultProfileKeyProvider(
    const std::filesystem::path& configDir);

}  // namespace brivel::access
