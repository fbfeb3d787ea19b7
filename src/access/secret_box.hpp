// Encryption at rest for values kept in store files (the profile list holds login tokens).
// AES-256-GCM with a fresh 12-byte nonce per value; the stored text is "enc:v1:" followed by the
// Base64 of nonce, cipher text and 16-byte tag, so that a plain JSON value written by an older
// version is told apart and still read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::access {

inline constexpr std::string_view kSealedPrefix = "enc:v1:";
inline constexpr std::size_t kSealKeySize = 32;

// Whether `stored` carries the encrypted-value mark.
bool isSealed(std::string_view stored);

// AES-256-GCM without additional data under a 32-byte key and a 12-byte nonce: the cipher text
// with the 16-byte tag appended. Throws std::runtime_error on a wrong key or nonce size.
std::string aesGcmEncrypt(std::string_view plain, std::string_view key, std::string_view nonce);
// None when the sizes are wrong or the tag does not check out.
std::optional<std::string> aesGcmDecrypt(std::string_view sealed, std::string_view key,
                                         std::string_view nonce);

// Encrypts `plain` with a 32-byte key. Throws std::runtime_error on a wrong key size.
std::string seal(std::string_view plain, std::string_view key);

// Decrypts a sealed value; none when the mark, the encoding or the tag does not check out
// (wrong key, altered or truncated value).
std::optional<std::string> unseal(std::string_view stored, std::string_view key);

// 32 random bytes from the system's secure generator.
std::string newSealKey();

std::string base64Encode(std::string_view bytes);
// None when the text is not valid Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace brivel::access
