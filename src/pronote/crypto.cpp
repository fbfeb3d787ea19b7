/*
 * Wraps OpenSSL and zlib in functions that take and return byte strings. The larger operations are
 * chains of the small ones: encryptAES derives its key through md5, runs aesCbc and writes
 * hexadecimal, while decryptAES goes back the same way. Request compression likewise stacks
 * hexadecimal and raw deflate. Nothing is kept between calls, and each library context belongs to
 * the call that made it. Library failures become CryptoError, but passing the inflate limit raises
 * OversizedAnswerError.
 */
#include "pronote/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <array>
#include <memory>

#include "pronote/errors.hpp"

namespace brivel::pronote {

namespace {

// The free function is part of the type, so the smart pointers below need no stored deleter. They
// release what was already built when a later step throws.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Returns raw bytes, not hexadecimal: 16 for MD5, 32 for SHA-256. The buffer fits the largest
// digest and `len` tells how much of it was filled.
Bytes digest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) {
    throw CryptoError("Digest failed");
  }
  return Bytes(reinterpret_cast<char*>(out), len);
}

std::string hexWith(std::string_view bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // The bytes must be read as unsigned: a negative char would index outside the digit table. Byte
  // 0xE9 gives digits 14 and 9, hence "e9" in lowercase.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The protocol's AES parameters: key = MD5(key bytes), IV = MD5(IV bytes) or zeros.
struct AesParams {
  Bytes key;
  std::array<unsigned char, 16> iv{};
};

// MD5 yields 16 bytes for an input of any length, exactly an AES-128 key and one CBC block. An
// empty IV input leaves the zeros in place, which is not the same as MD5 of nothing; an empty key
// input is still hashed.
AesParams aesParams(std::string_view keyBytes, std::string_view ivBytes) {
  AesParams p{md5(keyBytes), {}};
  if (!ivBytes.empty()) {
    Bytes iv = md5(ivBytes);
    std::copy(iv.begin(), iv.end(), p.iv.begin());
  }
  return p;
}

Bytes aesCbc(bool encrypt, std::string_view input, std::string_view keyBytes,
             std::string_view ivBytes) {
  AesParams p = aesParams(keyBytes, ivBytes);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, u8(p.key), p.iv.data(),
                                encrypt ? 1 : 0) != 1) {
    throw CryptoError("AES initialisation failed");
  }
  // PKCS#7 adds 1 to 16 bytes, so one spare block is enough: 5 bytes encrypt to 16, and 16 bytes
  // to 32.
  Bytes out(input.size() + 16, '\0');
  int len1 = 0;
  int len2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The final call writes after the `len1` bytes already produced. When decrypting, it also checks
  // the padding, so a wrong key usually fails there rather than in the update.
  if (EVP_CipherUpdate(ctx.get(), o, &len1, u8(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + len1, &len2) != 1) {
    throw CryptoError(encrypt ? "AES encryption failed" : "AES decryption failed");
  }
  out.resize(static_cast<std::size_t>(len1 + len2));
  return out;
}

}  // namespace

std::string toHex(std::string_view bytes) {
  return hexWith(bytes, "0123456789abcdef");
}

std::string toHexUpper(std::string_view bytes) {
  return hexWith(bytes, "0123456789ABCDEF");
}

Bytes fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw CryptoError("Hexadecimal text of odd length");
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]);
    int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) throw CryptoError("Invalid hexadecimal digit");
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // Every started group of 3 bytes takes 4 characters, plus one for the NUL that EVP_EncodeBlock
  // appends without counting it. For 4 bytes, 9 are reserved and 8 kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), u8(bytes),
                            static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

Bytes base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean.push_back(c);
  }
  // Tested after line breaks are removed, so wrapped text passes while text without its padding is
  // refused.
  if (clean.size() % 4 != 0) throw CryptoError("Invalid Base64 text");
  Bytes out(clean.size() / 4 * 3 + 1, '\0');
  int len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), u8(clean),
                            static_cast<int>(clean.size()));
  if (len < 0) throw CryptoError("Invalid Base64 text");
  // EVP_DecodeBlock keeps the bytes that padding stands for; drop them.
  std::size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') pad++;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') pad++;
  // "TQ==" decodes to 3 bytes with a pad of 2, which leaves the single byte "M".
  out.resize(static_cast<std::size_t>(len) - pad);
  return out;
}

Bytes md5(std::string_view bytes) {
  return digest(EVP_md5(), bytes);
}

Bytes sha256(std::string_view bytes) {
  return digest(EVP_sha256(), bytes);
}

Bytes randomBytes(std::size_t count) {
  Bytes out(count, '\0');
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw CryptoError("Random generator failed");
  }
  return out;
}

std::string encryptAES(std::string_view plain, std::string_view keyBytes,
                       std::string_view ivBytes) {
  return toHex(aesCbc(true, plain, keyBytes, ivBytes));
}

Bytes decryptAES(std::string_view hex, std::string_view keyBytes, std::string_view ivBytes) {
  Bytes cipher = fromHex(hex);
  // Even an empty plain text encrypts to one full block, so an empty cipher text can't come from
  // encryptAES.
  if (cipher.empty() || cipher.size() % 16 != 0) {
    throw CryptoError("AES cipher text is not a whole number of blocks");
  }
  return aesCbc(false, cipher, keyBytes, ivBytes);
}

Bytes deflateRaw(std::string_view bytes, int level) {
  z_stream zs{};
  // Negative window bits: raw deflate, no header or trailer.
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw CryptoError("deflate initialisation failed");
  }
  // deflateBound gives the worst-case size, which lets a single deflate call with Z_FINISH
  // complete the stream; any result but Z_STREAM_END is a failure.
  Bytes out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
  zs.next_in = const_cast<Bytef*>(u8(bytes));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // The stream has no owning wrapper, so it is released before the result check can throw.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw CryptoError("deflate failed");
  return out;
}

Bytes inflateRaw(std::string_view bytes) {
  z_stream zs{};
  // The window bits must stay negative to match deflateRaw; a positive value would expect a zlib
  // header.
  if (inflateInit2(&zs, -15) != Z_OK) throw CryptoError("inflate initialisation failed");
  zs.next_in = const_cast<Bytef*>(u8(bytes));
  zs.avail_in = static_cast<uInt>(bytes.size());
  Bytes out;
  char buffer[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Empty input also ends here, since inflate reports Z_BUF_ERROR when it can make no progress.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw CryptoError("Compressed data is corrupt or truncated");
    }
    // Checked before appending, so `out` never grows past the limit. Exactly 64 MiB, or 1024 full
    // buffers, is accepted; one more byte is refused.
    if (out.size() + (sizeof buffer - zs.avail_out) > kMaxInflatedBytes) {
      inflateEnd(&zs);
      throw OversizedAnswerError("Inflated payload over " +
                                 std::to_string(kMaxInflatedBytes >> 20) + " MiB");
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
    // Input used up with room left in the buffer means nothing is pending and the end marker never
    // came. A full buffer proves nothing, as more output may be waiting, so the loop runs again.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw CryptoError("Compressed data is corrupt or truncated");
    }
  }
  inflateEnd(&zs);
  return out;
}

Bytes compressRequestText(std::string_view text) {
  return deflateRaw(toHex(text), 6);
}

std::string decompressRequestText(std::string_view compressed) {
  // The inflate limit applies to the hexadecimal form, so the text itself can reach at most 32
  // MiB. Inflated data that is not hexadecimal makes fromHex throw.
  return fromHex(inflateRaw(compressed));
}

std::string compressToHex(std::string_view text) {
  // Hexadecimal is applied twice, inside the deflated data and around it; decompressFromHex must
  // undo both layers.
  return toHex(compressRequestText(text));
}

std::string decompressFromHex(std::string_view hex) {
  return decompressRequestText(fromHex(hex));
}

Bytes rsaEncryptPKCS1(std::string_view plain, std::string_view modulusHex,
                      std::string_view exponentHex) {
  if (modulusHex.empty() || exponentHex.empty()) throw CryptoError("RSA public key is empty");
  auto toBn = [](std::string_view hex) {
    // fromHex refuses odd lengths, and a leading zero leaves the number unchanged: "10001" becomes
    // "010001", which is 65537.
    Bytes raw = fromHex(hex.size() % 2 ? "0" + std::string(hex) : std::string(hex));
    BigNum bn(BN_bin2bn(u8(raw), static_cast<int>(raw.size()), nullptr));
    if (!bn) throw CryptoError("Invalid RSA key number");
    return bn;
  };
  BigNum n = toBn(modulusHex);
  BigNum e = toBn(exponentHex);
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    throw CryptoError("Invalid RSA public key");
  }
  // The builder refers to `n` and `e` until this conversion, so both must still be alive here.
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PKeyCtx fromCtx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !fromCtx || EVP_PKEY_fromdata_init(fromCtx.get()) != 1 ||
      EVP_PKEY_fromdata(fromCtx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    throw CryptoError("Invalid RSA public key");
  }
  // Takes ownership as soon as the key exists, so that the later throws release it.
  PKey key(raw);
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  std::size_t outLen = 0;
  // With a null output buffer, EVP_PKEY_encrypt only reports the size needed.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, u8(plain), plain.size()) != 1) {
    throw CryptoError("RSA encryption failed");
  }
  Bytes out(outLen, '\0');
  // `outLen` is the capacity going in and the written length coming out. The padding takes at
  // least 11 bytes, so a 1024-bit key (128 bytes) accepts at most 117 bytes of message.
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, u8(plain),
                       plain.size()) != 1) {
    throw CryptoError("RSA encryption failed (message too long for the key?)");
  }
  out.resize(outLen);
  return out;
}

}  // namespace brivel::pronote
