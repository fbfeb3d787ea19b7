// Byte-level primitives of the Pronote protocol: hexadecimal, Base64, digests, AES-128-CBC with
// the protocol's key derivation, raw deflate and the payload compression framing, RSA PKCS#1 v1.5.
// All functions are pure (apart from randomBytes) and throw CryptoError on bad input, so both the
// client and the demo instance (the server side) can use them.
//
// Byte strings are carried in std::string: one char per byte, no encoding implied.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::pronote {

using Bytes = std::string;

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lowercase hexadecimal text of the bytes.
std::string toHex(std::string_view bytes);
// Upper-case hexadecimal text, as the protocol's password digests use.
std::string toHexUpper(std::string_view bytes);
// Bytes of a hexadecimal text (either case). Throws CryptoError on an odd length or a non-hex
// digit.
Bytes fromHex(std::string_view hex);

std::string base64Encode(std::string_view bytes);
// Ignores CR and LF; throws CryptoError on anything else that is not Base64.
Bytes base64Decode(std::string_view text);

Bytes md5(std::string_view bytes);
Bytes sha256(std::string_view bytes);

// Cryptographically secure random bytes.
Bytes randomBytes(std::size_t count);

// AES-128-CBC with PKCS#7 padding. The AES key is MD5(keyBytes) (MD5 of nothing before the session
// key is known); the CBC IV is MD5(ivBytes), or 16 zero bytes when ivBytes is empty.
// Returns lowercase hexadecimal cipher text.
std::string encryptAES(std::string_view plain, std::string_view keyBytes, std::string_view ivBytes);
// Reverse of encryptAES. Throws CryptoError on bad hex, a wrong length or a bad padding (which is
// what a wrong key most often gives).
Bytes decryptAES(std::string_view hex, std::string_view keyBytes, std::string_view ivBytes);

// Raw deflate (no zlib header or checksum) at the given level, and its reverse.
Bytes deflateRaw(std::string_view bytes, int level = 6);
// Throws CryptoError on a corrupt or truncated stream.
// A payload that inflates past kMaxInflatedBytes raises OversizedAnswerError: a deflate stream
// can expand a thousandfold, and no real answer comes near this size.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t(64) << 20;
Bytes inflateRaw(std::string_view bytes);

// Request compression: the text's UTF-8 bytes written as hexadecimal text, that text deflated,
// and the compressed bytes returned (the caller encrypts them or writes them as hex).
Bytes compressRequestText(std::string_view text);
// Reverse of compressRequestText (what the server does with a request).
std::string decompressRequestText(std::string_view compressed);
// Hexadecimal forms of the two above: text -> hex of the compressed bytes, and back.
std::string compressToHex(std::string_view text);
std::string decompressFromHex(std::string_view hex);

// RSAES-PKCS1-v1_5 encryption under the public key (modulus, exponent) given in hexadecimal.
// Random padding: two calls give different results. Throws CryptoError on a bad key or a message
// too long for the modulus.
Bytes rsaEncryptPKCS1(std::string_view plain, std::string_view modulusHex,
                      std::string_view exponentHex);

}  // namespace brivel::pronote
