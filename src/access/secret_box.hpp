// Encryption at rest for values kept in store files (the profile list holds login tokens).
// AES-256-GCM with a fresh 12-byte nonce per value. The stored text is "enc:v2:{source}:" followed
// by the Base64 of nonce, cipher text and 16-byte tag, where {source} names where the key was kept
// ("keyring", "file"), so a reader knows which key to try first. Values written as "enc:v1:"
// (no source) are still read, and the mark tells any sealed value from a plain JSON value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::access {

inline constexpr std::string_view kSealedPrefix = "enc:";
inline constexpr std::string_view kSealedV1Prefix = "enc:v1:";
inline constexpr std::string_view kSealedV2Prefix = "enc:v2:";
inline constexpr std::size_t kSealKeySize = 32;

// Whether `stored` carries the encrypted-value mark.
bool isSealed(std::string_view stored);

// AES-256-GCM without additional data under a 32-byte key and a 12-byte nonce: the cipher text
// with the 16-byte tag appended. Throws std::runtime_error on a wrong key or nonce size.
std::string aesGcmEncrypt(std::string_view plain, std::string_view key, std::string_view nonce);
// None when the sizes are wrong or the tag does not check out.
std::optional<std::string> aesGcmDecrypt(std::string_view sealed, std::string_view key,
                                         std::string_view nonce);

// Encrypts `plain` with a 32-byte key, recording `source` (letters only) in the mark. Throws
// std::runtime_error on a wrong key size or source name.
std::string seal(std::string_view plain, std::string_view key, std::string_view source);

// The key source a sealed value records; empty for values without one (older form, or not
// sealed).
std::string sealSource(std::string_view stored);

// Decrypts a sealed value; none when the mark, the encoding or the tag does not check out
// (wrong key, altered or truncated value).
std::optional<std::string> unseal(std::string_view stored, std::string_view key);

// 32 random bytes from the system's secure generator.
std::string newSealKey();

std::string base64Encode(std::string_view bytes);
// None when the text is not valid Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace brivel::access
