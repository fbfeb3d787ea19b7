// Where the key that encrypts the profile list lives: the Secret Service (libsecret) when a
// keyring answers, else a key file readable by the user alone. Both sit behind KeyStore so that
// tests never reach the real keyring or home folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Where a key was found, as recorded in the values it seals.
inline constexpr const char* kKeyringSource = "keyring";
inline constexpr const char* kKeyFileSource = "file";

// Seals and opens the values of the profile list with the key of the keyring or of the key file.
// Sealing uses the keyring's key when the keyring answers (a key file left by an earlier run
// without keyring moves into it), else the key file's; a new key is made only when the source
// that will keep it answered that it holds none. Opening tries the source the value records
// first, then every other one, so a keyring that does not answer this time, or a key that moved,
// never makes a value look lost.
class ProfileKeyProvider {
 public:
  ProfileKeyProvider(std::unique_ptr<KeyStore> keyring, std::unique_ptr<KeyStore> file)
      : keyring_(std::move(keyring)), file_(std::move(file)) {}

  // Throws std::runtime_error when no source can keep a key.
  std::string sealValue(std::string_view plain);
  // None when no key that can be found opens the value.
  std::optional<std::string> openValue(std::string_view stored);

 private:
  struct SourcedKey {
    std::string source;
    std::string key;
  };
  KeyStore* storeOf(const std::string& source) const;
  // The source's key, asked again each time until it has been found once.
  KeyLookup lookup(const std::string& source);
  SourcedKey sealingKey();

  std::unique_ptr<KeyStore> keyring_;  // may be null
  std::unique_ptr<KeyStore> file_;
  std::map<std::string, std::string> found_;  // by source
  std::optional<SourcedKey> sealing_;
};

// The program's provider: Secret Service, then <configDir>/profiles.key.
std::unique_ptr<ProfileKeyProvider> defaultProfileKeyProvider(
    const std::filesystem::path& configDir);

}  // namespace brivel::access
