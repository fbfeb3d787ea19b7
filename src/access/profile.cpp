/*
 * Converts profiles to and from JSON, builds their reduced public view, and makes default names
 * and device ids. Reading is lenient: a missing or wrongly typed field takes its default. Keys
 * without a field of their own are kept in `extra` and written back, so loading and saving does
 * not drop them.
 */
#include "access/profile.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace brivel::access {
namespace {

using json = nlohmann::json;

// A null or a number under the key also gives the fallback instead of an exception.
std::string textOr(const json& j, const char* key, std::string fallback = "") {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

// Keys that have their own Profile field. A new field must be listed here too: otherwise its old
// value also stays in `extra`, and an optional field cleared later would be written back from
// there.
const char* const kKnown[] = {"id",
                              "name",
                              "pronoteUrl",
                              "username",
                              "pronoteToken",
                              "deviceUUID",
                              "userName",
                              "establishment",
                              "navigatorIdentifier",
                              "automationBlob",
                              "autoFillENT"};

}  // namespace

void to_json(json& j, const AutomationBlob& v) {
  j = json{{"salt", v.salt}, {"iv", v.iv}, {"ciphertext", v.ciphertext}};
}

void from_json(const json& j, AutomationBlob& v) {
  v.salt = textOr(j, "salt");
  v.iv = textOr(j, "iv");
  v.ciphertext = textOr(j, "ciphertext");
}

void to_json(json& j, const Profile& v) {
  // `extra` goes first so that the fields below win over an equal key in it.
  j = v.extra.is_object() ? v.extra : json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["pronoteUrl"] = v.pronoteUrl;
  j["username"] = v.username;
  j["pronoteToken"] = v.pronoteToken;
  j["deviceUUID"] = v.deviceUUID;
  j["userName"] = v.userName;
  j["establishment"] = v.establishment;
  // An unset optional leaves its key out rather than writing null.
  if (v.navigatorIdentifier) j["navigatorIdentifier"] = *v.navigatorIdentifier;
  if (v.automationBlob) j["automationBlob"] = *v.automationBlob;
  j["autoFillENT"] = v.autoFillENT;
}

void from_json(const json& j, Profile& v) {
  if (!j.is_object()) throw std::invalid_argument("profile is not an object");
  // Clears whatever a reused object held, since the optional fields below are set only when
  // present.
  v = Profile{};
  v.id = textOr(j, "id");
  v.name = textOr(j, "name");
  v.pronoteUrl = textOr(j, "pronoteUrl");
  v.username = textOr(j, "username");
  v.pronoteToken = textOr(j, "pronoteToken");
  v.deviceUUID = textOr(j, "deviceUUID");
  v.userName = textOr(j, "userName");
  v.establishment = textOr(j, "establishment");
  if (auto it = j.find("navigatorIdentifier"); it != j.end() && it->is_string())
    v.navigatorIdentifier = it->get<std::string>();
  if (auto it = j.find("automationBlob"); it != j.end() && it->is_object())
    v.automationBlob = it->get<AutomationBlob>();
  if (auto it = j.find("autoFillENT"); it != j.end() && it->is_boolean())
    v.autoFillENT = it->get<bool>();
  // Copies the whole object, then removes the known keys, leaving just the unknown ones.
  v.extra = j;
  for (const char* key : kKnown) v.extra.erase(key);
}

// The token and the automation blob appear only as flags saying whether they exist; the device id,
// navigator identifier and `extra` are left out.
json publicProfile(const Profile& p) {
  return json{{"id", p.id},
              {"name", p.name},
              {"pronoteUrl", p.pronoteUrl},
              {"username", p.username},
              {"userName", p.userName},
              {"establishment", p.establishment},
              {"autoFillENT", p.autoFillENT},
              {"hasToken", !p.pronoteToken.empty()},
              {"hasAutomation", p.automationBlob.has_value()}};
}

std::string defaultProfileName(const std::string& establishment, const std::string& userName) {
  if (!establishment.empty()) return establishment;
  if (!userName.empty()) return userName;
  return "Mon établissement";
}

std::string newUuid() {
  std::array<unsigned char, 16> b{};
  // RAND_bytes returns 1 on success; on failure it is better to throw than to hand out an id of
  // zero bytes.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
    throw std::runtime_error("random source failed");
  // Sets the version 4 and variant bits of a random UUID: 0xff becomes 0x4f in byte 6 and 0xbf in
  // byte 8.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  // 32 hex digits, 4 hyphens and the closing null make 37.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace brivel::access
