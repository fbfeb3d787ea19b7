/*
 * Seals texts with AES-256-GCM through OpenSSL and opens them again. seal draws a nonce, encrypts,
 * and packs nonce, cipher text and tag as Base64 behind a mark that names the key source; unseal
 * takes the same steps backwards, with parseSealed splitting mark from body. Failures while
 * sealing throw, whereas a value that cannot be opened gives none, so a reader can go on to
 * another key.
 */
#include "access/secret_box.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace brivel::access {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCtx() {
  // The unique_ptr frees the context on each way out of the callers, throws included.
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw std::runtime_error("[secretBox] cipher context unavailable");
  return ctx;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// Tests only the start common to both forms, so it also holds for a value whose version or source
// parseSealed rejects. Such a value counts as sealed but does not open.
bool isSealed(std::string_view stored) {
  return stored.starts_with(kSealedPrefix);
}

std::string newSealKey() {
  std::string key(kSealKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kSealKeySize) != 1)
    throw std::runtime_error("[secretBox] random source failed");
  return key;
}

std::string base64Encode(std::string_view in) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock writes. For 5 bytes that is 4 * 2 + 1 = 9, and the resize below trims it to
  // the 8 characters returned.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(in),
                          static_cast<int>(in.size()));
  out.resize(n);
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock tolerates white space at the ends of its input, so the alphabet is checked
  // here first.
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  std::string out(3 * (text.size() / 4) + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(text),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t pad = 0;
  // For "QUI=" the call returns 3, one padding sign is counted, and the 2 bytes "AB" remain.
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string aesGcmEncrypt(std::string_view plain, std::string_view key, std::string_view nonce) {
  if (key.size() != kSealKeySize || nonce.size() != kNonceSize)
    throw std::runtime_error("[secretBox] wrong key or nonce size");
  auto ctx = newCtx();
  // GCM cipher text is as long as the plain text, so the extra 16 bytes are room for the tag.
  std::string cipher(plain.size() + kTagSize, '\0');
  int len = 0, total = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                        bytes(plain), static_cast<int>(plain.size())) != 1)
    throw std::runtime_error("[secretBox] encryption failed");
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total,
                          &len) != 1)
    throw std::runtime_error("[secretBox] encryption failed");
  total += len;
  // The tag exists only once EVP_EncryptFinal_ex has run. It goes right behind the cipher text,
  // where aesGcmDecrypt looks for it.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher.data() + total) != 1)
    throw std::runtime_error("[secretBox] encryption failed");
  cipher.resize(total + kTagSize);
  return cipher;
}

std::optional<std::string> aesGcmDecrypt(std::string_view sealed, std::string_view key,
                                         std::string_view nonce) {
  // The minimum size also keeps the subtraction below from wrapping around. Exactly 16 bytes means
  // a tag with no cipher text.
  if (key.size() != kSealKeySize || nonce.size() != kNonceSize || sealed.size() < kTagSize)
    return std::nullopt;
  auto cipher = sealed.substr(0, sealed.size() - kTagSize);
  // Copied because EVP_CIPHER_CTX_ctrl takes a pointer to non-const data.
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  auto ctx = newCtx();
  std::string plain(cipher.size() + 16, '\0');
  int len = 0, total = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        bytes(cipher), static_cast<int>(cipher.size())) != 1)
    return std::nullopt;
  total = len;
  // The expected tag must be set before EVP_DecryptFinal_ex, which does the comparison. Until that
  // succeeds, `plain` holds unverified bytes, so a mismatch returns none and drops them.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total,
                          &len) != 1)
    return std::nullopt;
  total += len;
  plain.resize(total);
  return plain;
}

namespace {

// Lower-case a to z only: a colon inside the name would end it too early when the mark is parsed.
bool isSourceName(std::string_view source) {
  if (source.empty()) return false;
  for (char c : source)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// The source named in a sealed value's mark (empty in the older form) and its Base64 part.
struct SealedParts {
  // Both views point into the text given to parseSealed, which must outlive them.
  std::string_view source;
  std::string_view body;
};

// "enc:v2:file:QUJD" gives source "file" and body "QUJD"; "enc:v1:QUJD" gives the same body with
// no source. A version 2 mark without a second colon or with an invalid name gives none. The body
// is not checked here.
std::optional<SealedParts> parseSealed(std::string_view stored) {
  if (stored.starts_with(kSealedV1Prefix))
    return SealedParts{{}, stored.substr(kSealedV1Prefix.size())};
  if (!stored.starts_with(kSealedV2Prefix)) return std::nullopt;
  stored.remove_prefix(kSealedV2Prefix.size());
  auto colon = stored.find(':');
  if (colon == std::string_view::npos || !isSourceName(stored.substr(0, colon)))
    return std::nullopt;
  return SealedParts{stored.substr(0, colon), stored.substr(colon + 1)};
}

}  // namespace

std::string sealSource(std::string_view stored) {
  auto parts = parseSealed(stored);
  return parts ? std::string(parts->source) : std::string();
}

std::string seal(std::string_view plain, std::string_view key, std::string_view source) {
  if (key.size() != kSealKeySize) throw std::runtime_error("[secretBox] wrong key size");
  if (!isSourceName(source)) throw std::runtime_error("[secretBox] invalid key source name");
  // Drawn anew for each value, since GCM loses its protection when a nonce repeats under one key.
  // It need not be secret and is stored in front of the cipher text for unseal.
  std::string nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
    throw std::runtime_error("[secretBox] random source failed");
  return std::string(kSealedV2Prefix) + std::string(source) + ":" +
         base64Encode(nonce + aesGcmEncrypt(plain, key, nonce));
}

std::optional<std::string> unseal(std::string_view stored, std::string_view key) {
  auto parts = parseSealed(stored);
  if (!parts || key.size() != kSealKeySize) return std::nullopt;
  auto raw = base64Decode(parts->body);
  // At least 12 + 16 = 28 bytes, so both substr calls below stay in range.
  if (!raw || raw->size() < kNonceSize + kTagSize) return std::nullopt;
  std::string_view all(*raw);
  return aesGcmDecrypt(all.substr(kNonceSize), key, all.substr(0, kNonceSize));
}

}  // namespace brivel::access
