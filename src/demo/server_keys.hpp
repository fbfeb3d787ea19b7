// The demo instance's own secrets: its RSA key pair (the client encrypts its IV under the public
// half, which the teacher page announces) and the key its login tokens are derived from.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brivel::demo {

class RsaKeyPair {
 public:
  // A fresh 1024-bit key pair with exponent 65537.
  static RsaKeyPair generate();
  ~RsaKeyPair();
  RsaKeyPair(RsaKeyPair&&) noexcept;
  RsaKeyPair& operator=(RsaKeyPair&&) noexcept;

  // Upper-case hexadecimal, as the page's MR / ER members carry them.
  std::string modulus_hex() const;
  std::string exponent_hex() const;
  // RSAES-PKCS1-v1_5 decryption. Throws std::runtime_error when the block does not decrypt.
  std::string decrypt(std::string_view block) const;

 private:
  struct Key;
  explicit RsaKeyPair(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

// HMAC-SHA-256 of the message under the key.
std::string hmac_sha256(std::string_view key, std::string_view message);

// The per-installation token key kept in `path` (64 hexadecimal characters, file mode 0600).
// Created atomically with a random key when missing; an unreadable or malformed file is replaced.
std::string load_or_create_token_secret(const std::filesystem::path& path);

}  // namespace brivel::demo
