/*
 * Seals the sign-in record under a key stretched from the secret code, and opens it again. Sealing
 * encrypts the dumped JSON and stores salt, IV and ciphertext as base64; opening derives the key
 * again from the stored salt and reverses the steps. Changing kSaltSize, kIvSize or kKeyIterations
 * would make blobs already stored fail to open.
 */
#include "signin/automation_record.hpp"

#include <openssl/evp.h>

#include "access/secret_box.hpp"
#include "pronote/crypto.hpp"

namespace brivel::signin {

std::string deriveCodeKey(std::string_view code, std::string_view salt) {
  std::string key(access::kSealKeySize, '\0');
  if (PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kKeyIterations, EVP_sha256(),
                        static_cast<int>(key.size()),
                        reinterpret_cast<unsigned char*>(key.data())) != 1) {
    throw std::runtime_error("[Automation] key derivation failed");
  }
  return key;
}

access::AutomationBlob encryptAutomationRecord(const json& record, std::string_view code) {
  const std::string salt = pronote::randomBytes(kSaltSize);
  const std::string iv = pronote::randomBytes(kIvSize);
  const std::string key = deriveCodeKey(code, salt);
  return access::AutomationBlob{
      access::base64Encode(salt), access::base64Encode(iv),
      access::base64Encode(access::aesGcmEncrypt(record.dump(), key, iv))};
}

json decryptAutomationBlob(const access::AutomationBlob& blob, std::string_view code) {
  auto salt = access::base64Decode(blob.salt);
  auto iv = access::base64Decode(blob.iv);
  auto cipher = access::base64Decode(blob.ciphertext);
  if (!salt || !iv || !cipher || salt->size() != kSaltSize || iv->size() != kIvSize) {
    throw CodeIncorrect();
  }
  auto plain = access::aesGcmDecrypt(*cipher, deriveCodeKey(code, *salt), *iv);
  if (!plain) throw CodeIncorrect();
  // Parsing with exceptions off yields a discarded value on bad text, which the object check below
  // turns into CodeIncorrect too.
  json record = json::parse(*plain, nullptr, false);
  if (!record.is_object()) throw CodeIncorrect();
  return record;
}

json automationRecord(json steps, const std::string& pronotePin) {
  // Steps that are not an array become an empty list, so entFormSteps is an array in every record
  // built here.
  json record{{"entFormSteps", steps.is_array() ? std::move(steps) : json::array()}};
  if (!pronotePin.empty()) record["pronotePin"] = pronotePin;
  return record;
}

}  // namespace brivel::signin
