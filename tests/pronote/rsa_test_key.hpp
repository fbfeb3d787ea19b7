// A throwaway RSA key pair for tests: the public half in the hex form the client takes, and the
// private half to check what was encrypted.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace brivel::pronote::testing {

// Each object generates its own pair, so a cipher text can be decrypted only by the object whose
// modulus and exponent were used to make it.
class RsaTestKey {
 public:
  RsaTestKey() : key_(EVP_RSA_gen(1024), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("RSA key generation failed");
  }
  std::string modulusHex() const { return hex(OSSL_PKEY_PARAM_RSA_N); }
  std::string exponentHex() const { return hex(OSSL_PKEY_PARAM_RSA_E); }

  std::string decrypt(const std::string& cipher) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    // A 1024-bit key has a 128-byte modulus, so the plain text always fits.
    unsigned char out[512];
    // Goes in as the room in the buffer and comes back as the length of the plain text, which may
    // hold zero bytes.
    size_t outLen = sizeof out;
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), out, &outLen,
                         reinterpret_cast<const unsigned char*>(cipher.data()),
                         cipher.size()) != 1) {
      throw std::runtime_error("RSA decryption failed");
    }
    return std::string(reinterpret_cast<char*>(out), outLen);
  }

 private:
  std::string hex(const char* name) const {
    // Must start as null so that OpenSSL allocates the number; it and the hex text are then ours
    // to free, once the text has been copied.
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key_.get(), name, &bn);
    char* text = BN_bn2hex(bn);
    std::string out(text);
    OPENSSL_free(text);
    BN_free(bn);
    return out;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace brivel::pronote::testing
