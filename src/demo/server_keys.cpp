/*
 * Provides the server's key material: an RSA key pair that publishes its modulus and exponent as
 * hex and decrypts blocks, an HMAC-SHA256 helper, and a token secret kept in a file between runs.
 * The key pair lives in memory only and is new on each generate(). OpenSSL failures are reported
 * as std::runtime_error.
 */
#include "demo/server_keys.hpp"

#include "host/store.hpp"
#include "pronote/crypto.hpp"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brivel::demo {

// Sole owner of the OpenSSL key; EVP_PKEY_free accepts null, so a Key whose generation failed can
// still be destroyed.
struct RsaKeyPair::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

RsaKeyPair::RsaKeyPair(std::unique_ptr<Key> key) : key_(std::move(key)) {}
// Defaulted here because unique_ptr needs the complete Key to delete it. After a move the source
// holds no key, and its other methods must not be called.
RsaKeyPair::~RsaKeyPair() = default;
RsaKeyPair::RsaKeyPair(RsaKeyPair&&) noexcept = default;
RsaKeyPair& RsaKeyPair::operator=(RsaKeyPair&&) noexcept = default;

RsaKeyPair RsaKeyPair::generate() {
  auto key = std::make_unique<Key>();
  key->pkey = EVP_RSA_gen(1024);
  if (key->pkey == nullptr) throw std::runtime_error("RSA key generation failed");
  return RsaKeyPair(std::move(key));
}

namespace {

std::string bignum_hex(EVP_PKEY* pkey, const char* name) {
  // Null asks OpenSSL to allocate the number, which this function then has to free, as it does the
  // hex string.
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) throw std::runtime_error("RSA key unreadable");
  char* hex = BN_bn2hex(bn);
  std::string out(hex);
  OPENSSL_free(hex);
  BN_free(bn);
  return out;
}

}  // namespace

std::string RsaKeyPair::modulus_hex() const {
  return bignum_hex(key_->pkey, OSSL_PKEY_PARAM_RSA_N);
}

std::string RsaKeyPair::exponent_hex() const {
  std::string hex = bignum_hex(key_->pkey, OSSL_PKEY_PARAM_RSA_E);
  // An even number of digits lets the text be read as whole bytes: "10001" would become "010001".
  return hex.size() % 2 ? "0" + hex : hex;
}

std::string RsaKeyPair::decrypt(std::string_view block) const {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key_->pkey, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    throw std::runtime_error("RSA decryption unavailable");
  }
  const auto* in = reinterpret_cast<const unsigned char*>(block.data());
  size_t len = 0;
  // With no output buffer this only reports the largest possible size. The second call writes the
  // text and sets its true length, so the final resize must stay.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in, block.size()) != 1) {
    throw std::runtime_error("RSA block does not decrypt");
  }
  std::string out(len, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in,
                       block.size()) != 1) {
    throw std::runtime_error("RSA block does not decrypt");
  }
  out.resize(len);
  return out;
}

// Returns the 32 raw bytes, not hex.
std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
           &len) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

namespace {

// Exactly 64 hex digits, the written form of 32 bytes; either case is accepted.
bool is_secret(const std::string& text) {
  if (text.size() != 64) return false;
  for (unsigned char c : text) {
    if (!std::isxdigit(c)) return false;
  }
  return true;
}

}  // namespace

std::string load_or_create_token_secret(const std::filesystem::path& path) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      std::string secret = text.str();
      // Lets a file that ends in a newline still pass the length check.
      while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back()))) {
        secret.pop_back();
      }
      if (is_secret(secret)) return secret;
    }
  }
  // Reached when the file is absent, unreadable or malformed; a malformed one is replaced. The
  // block above has closed the file by now. The secret is returned as hex text, the same form a
  // later load gives.
  std::string secret = pronote::toHex(pronote::randomBytes(32));
  host::write_file_atomically(path, secret);
  return secret;
}

}  // namespace brivel::demo
