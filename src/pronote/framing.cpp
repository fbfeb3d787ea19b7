/*
 * Turns the payload of an exchange into the text that travels and back again, for both ends of the
 * protocol. The client encrypts an order number, encodes the payload and wraps both in an
 * envelope; the server side reads them back and encodes its answer, which decodePronoteResponse
 * checks and unpacks. Nothing is stored between calls: the keys and the two skip flags come from
 * SessionInformation, so both ends must hold the same values for a message to decode.
 */
#include "pronote/framing.hpp"

#include <stdexcept>

namespace brivel::pronote {

namespace {

using json = nlohmann::json;

// A null payload becomes empty text and not the word null, and parsePayloadText turns empty text
// back into null, so a request without a payload survives the round trip.
std::string payloadText(const json& payload) {
  return payload.is_null() ? std::string() : payload.dump();
}

json parsePayloadText(std::string_view text) {
  return text.empty() ? json() : json::parse(text);
}

// What `send` raises for an answer that could not be decoded: some pages the server returns in
// place of JSON say what went wrong in French.
void raiseFromPhrases(std::string_view raw) {
  // The fragments hold only ASCII and leave out accented letters, so a match does not hang on how
  // the page encodes those. The first match wins, and with no match the function returns so that
  // the caller can raise its own error.
  auto has = [&](std::string_view phrase) { return raw.find(phrase) != std::string_view::npos; };
  if (has("La page a expir")) throw SessionExpiredError();
  if (has("Votre adresse IP ")) throw SuspendedIPError();
  if (has("La page dem") || has("Impossible d'a")) throw PageUnavailableError();
  if (has("Vous avez d")) throw RateLimitedError();
  if (has("s refus")) throw AccessDeniedError();
}

}  // namespace

// Only the IV depends on firstRequest. The sender and the reader of one message must pass the same
// value.
SessionKeys sessionKeys(const SessionInformation& information, bool firstRequest) {
  return SessionKeys{information.aesKey, firstRequest ? Bytes() : information.aesIV};
}

std::string orderNumberFor(const SessionInformation& information, long long order) {
  SessionKeys keys = sessionKeys(information, order == 1);
  return encryptAES(std::to_string(order), keys.key, keys.iv);
}

long long decodeOrderNumber(const SessionInformation& information, std::string_view orderNumber,
                            bool firstRequest) {
  SessionKeys keys = sessionKeys(information, firstRequest);
  // std::stoll raises std::invalid_argument when the decrypted text does not start with a number,
  // and std::out_of_range when the number does not fit a long long.
  return std::stoll(decryptAES(orderNumber, keys.key, keys.iv));
}

std::string functionAddress(const SessionInformation& information, std::string_view orderNumber) {
  return information.url + "/appelfonction/" + std::to_string(information.accountKind) + "/" +
         std::to_string(information.id) + "/" + std::string(orderNumber);
}

json encodeRequestPayload(const SessionInformation& information, const json& payload,
                          bool firstRequest) {
  if (information.skipCompression && information.skipEncryption) return payload;
  std::string text = payloadText(payload);
  Bytes bytes = information.skipCompression ? text : compressRequestText(text);
  // Reached only with compressed bytes, because the case that skips both steps returned above; hex
  // makes them fit in a JSON string.
  if (information.skipEncryption) return toHex(bytes);
  SessionKeys keys = sessionKeys(information, firstRequest);
  return encryptAES(bytes, keys.key, keys.iv);
}

json decodeRequestPayload(const SessionInformation& information, const json& secureData,
                          bool firstRequest) {
  if (!secureData.is_string()) return secureData;
  const auto& text = secureData.get_ref<const std::string&>();
  Bytes bytes;
  if (!information.skipEncryption) {
    SessionKeys keys = sessionKeys(information, firstRequest);
    bytes = decryptAES(text, keys.key, keys.iv);
  } else {
    bytes = information.skipCompression ? text : fromHex(text);
  }
  return parsePayloadText(information.skipCompression ? bytes : decompressRequestText(bytes));
}

json encodeResponsePayload(const SessionInformation& information, const json& payload) {
  if (information.skipCompression && information.skipEncryption) return payload;
  std::string text = payloadText(payload);
  Bytes bytes = information.skipCompression ? text : deflateRaw(text, 6);
  if (information.skipEncryption) return toHex(bytes);
  SessionKeys keys = sessionKeys(information, false);
  return encryptAES(bytes, keys.key, keys.iv);
}

json decodeResponsePayload(const SessionInformation& information, const json& secureData) {
  if (!secureData.is_string()) {
    if (information.skipCompression && information.skipEncryption) return secureData;
    throw std::runtime_error("The answer's payload is not text");
  }
  const auto& text = secureData.get_ref<const std::string&>();
  Bytes bytes;
  if (!information.skipEncryption) {
    // Answers always use the session's IV, even the answer to the first request.
    SessionKeys keys = sessionKeys(information, false);
    bytes = decryptAES(text, keys.key, keys.iv);
  } else {
    bytes = information.skipCompression ? text : fromHex(text);
  }
  // Empty text is a parse error here, whereas decodeRequestPayload reads it as a null payload.
  return json::parse(information.skipCompression ? bytes : inflateRaw(bytes));
}

std::string encodeRequestEnvelope(const PropertyNames& names, long long sessionId,
                                  std::string_view orderNumber, std::string_view function,
                                  const json& secureData) {
  // Built by hand to keep the member order the server expects.
  std::string body = "{";
  // nlohmann::json sorts object members by key, so dumping an object would lose the order. Passing
  // names and texts through json(...).dump() quotes and escapes them, while the session id stays a
  // bare number.
  body += json(names.session).dump() + ":" + std::to_string(sessionId) + ",";
  body += json(names.orderNumber).dump() + ":" + json(orderNumber).dump() + ",";
  body += json(names.requestId).dump() + ":" + json(function).dump() + ",";
  body += json(names.secureData).dump() + ":" + secureData.dump() + "}";
  return body;
}

json decodePronoteResponse(const SessionInformation& information, const PropertyNames& names,
                           std::string_view rawText) {
  // Errors raised below pass through the catch block, ServerSideError included, so a known phrase
  // in the raw text takes precedence over the error found first. A page that is not JSON gets
  // there by failing to parse.
  try {
    json answer = json::parse(rawText);
    if (answer.is_object() && answer.contains("Erreur")) {
      const json& error = answer["Erreur"];
      if (error.is_object() && error.contains("Titre") && error["Titre"].is_string()) {
        throw ServerSideError(error["Titre"].get<std::string>());
      }
      throw ServerSideError("Server Error");
    }
    json payload = decodeResponsePayload(information, answer.at(names.secureData));
    // The signature sits inside the payload, so its error can be read only after decoding. A
    // payload that is not an object is returned without this check.
    if (payload.is_object()) {
      auto signature = payload.find(names.signature);
      if (signature != payload.end() && signature->is_object() && signature->contains("Erreur")) {
        auto message = signature->find("MessageErreur");
        if (message != signature->end() && message->is_string()) {
          throw ServerSideError(message->get<std::string>());
        }
        throw ServerSideError();
      }
    }
    return payload;
  } catch (...) {
    raiseFromPhrases(rawText);
    throw;
  }
}

}  // namespace brivel::pronote
