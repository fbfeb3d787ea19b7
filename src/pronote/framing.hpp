// Pure encode/decode steps of one exchange, with no I/O, shared by the client (`send`) and the
// demo instance (the server side of the same protocol).
//
// Payload framing of a request: JSON text -> (unless skipCompression) UTF-8 bytes as hex text,
// raw-deflated -> (unless skipEncryption) AES with the session keys -> hex. An answer is the same
// except that the deflated text is the JSON's UTF-8 itself (no hex step), and answers always use
// the session's IV, even the first.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "pronote/session.hpp"

namespace brivel::pronote {

inline constexpr std::string_view kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 19_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Mobile/15E148 PRONOTE Mobile APP Version/2.0.11";

// The encrypted order number of request or answer `order`; order 1 is the session's first
// request and uses the zero IV.
std::string orderNumberFor(const SessionInformation& information, long long order);
// Reverse of orderNumberFor: what the server reads (throws CryptoError or std::invalid_argument).
long long decodeOrderNumber(const SessionInformation& information, std::string_view orderNumber,
                            bool firstRequest);

// "{url}/appelfonction/{accountKind}/{id}/{orderNumber}".
std::string functionAddress(const SessionInformation& information, std::string_view orderNumber);

// The `secureData` of a request: hex text, or the payload object itself when both compression
// and encryption are skipped.
nlohmann::json encodeRequestPayload(const SessionInformation& information,
                                    const nlohmann::json& payload, bool firstRequest);
// Server side: the payload object back from a request's `secureData`.
nlohmann::json decodeRequestPayload(const SessionInformation& information,
                                    const nlohmann::json& secureData, bool firstRequest);

// Server side: the `secureData` of an answer.
nlohmann::json encodeResponsePayload(const SessionInformation& information,
                                     const nlohmann::json& payload);
// Client side: the payload object from an answer's `secureData` (decrypt, inflate, parse).
nlohmann::json decodeResponsePayload(const SessionInformation& information,
                                     const nlohmann::json& secureData);

// The request body: session, order number, function name, secureData, in that order, each under
// its version's key.
std::string encodeRequestEnvelope(const PropertyNames& names, long long sessionId,
                                  std::string_view orderNumber, std::string_view function,
                                  const nlohmann::json& secureData);

// Decodes an answer's raw text into its payload object: a top-level `Erreur` or an `Erreur` in
// the payload's signature raises ServerSideError; any failure is then mapped from phrases of the
// raw text (expired page, suspended IP, missing page, rate limit, refusal) or raised as it was.
nlohmann::json decodePronoteResponse(const SessionInformation& information,
                                     const PropertyNames& names, std::string_view rawText);

}  // namespace brivel::pronote
