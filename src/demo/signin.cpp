// The sign-in functions of the demo instance: instance parameters (where the client's IV arrives
// under the instance's RSA key), identification and challenge, authentication with the session
// key, the double-authentication step and the user parameters.
#include <string>

#include "demo/core.hpp"
#include "pronote/crypto.hpp"

namespace brivel::demo {

namespace {

using json = nlohmann::json;

// Works byte by byte on a copy. The cast to unsigned char matters because std::tolower has
// undefined behaviour for negative values, which bytes above 127 would be where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A missing member and one of another type both come back as an empty string instead of throwing,
// so callers only test for emptiness.
std::string text_member(const json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing member, the number 1 and the text "true" are all read as
// false.
bool flag_member(const json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_boolean() && it->get<bool>();
}

json range_value(const std::string& range) {
  return {{"_T", 26}, {"V", range}};
}

}  // namespace

// Has to come first in a session, because it stores the IV that identification insists on. The IV
// is in place before a registered handler runs, so the handler sees the session with it.
DemoCore::Answer DemoCore::instance_parameters(SessionRecord& record, const json& data) {
  ServerSession& session = record.session;
  std::string iv;
  try {
    iv = rsa_.decrypt(pronote::base64Decode(text_member(data, "Uuid")));
  } catch (const std::exception&) {
    throw ServerError("Parametres de connexion illisibles");
  }
  // 16 bytes is the AES block size, hence the only valid IV length. A repeated call must bring the
  // same IV: a different one between identification and authentication would make the pending
  // challenge undecryptable.
  if (iv.size() != 16 || (!session.aes_iv.empty() && iv != session.aes_iv)) {
    throw ServerError("Parametres de connexion illisibles");
  }
  session.aes_iv = iv;

  json answer;
  if (const Handler* handler = registry_.find("FonctionParametres")) {
    answer = (*handler)(session, data);
  } else {
    answer = {{"General", default_general(session.variant.version)}};
  }
  // Done after both branches, so the reported version follows the session's variant even when a
  // handler built the answer. A "General" that is missing or not an object is left alone.
  if (answer.contains("General") && answer["General"].is_object()) {
    answer["General"]["versionPN"] = version_text(session.variant.version);
  }
  std::string navigator = text_member(data, "identifiantNav");
  if (navigator.empty()) navigator = pronote::toHex(pronote::randomBytes(10));
  session.state["identifiantNav"] = navigator;
  answer["identifiantNav"] = navigator;
  return Answer{answer};
}

// Builds the attempt in a local LoginState and moves it into the record only at the end, so a
// thrown refusal or a rate-limited page leaves the previous attempt untouched. A completed call
// replaces that attempt with a new salt, key and challenge.
DemoCore::Answer DemoCore::identification(SessionRecord& record, const json& data) {
  ServerSession& session = record.session;
  if (session.aes_iv.empty()) throw ServerError("Parametres de connexion manquants");
  if (session.authenticated) throw ServerError("Session deja authentifiee");
  if (data.value("genreEspace", json()) != json(session.account_kind)) {
    throw ServerError("Espace inconnu");
  }
  const std::string identifiant = text_member(data, "identifiant");
  const std::string device = text_member(data, "uuidAppliMobile");
  const bool reuse = flag_member(data, "enConnexionAppliMobile");

  LoginState login;
  login.device_uuid = device;
  // Signing in with a token also counts as asking for one, so authentication hands out a token
  // again when a device identifier was given.
  login.wants_token = flag_member(data, "demandeConnexionAppliMobile") || reuse;
  login.by_token = reuse;
  // Unknown accounts get a challenge nobody can solve, so that the answer does not tell
  // which user names exist.
  std::string secret = pronote::toHex(pronote::randomBytes(16));
  std::string key_name;
  json answer = json::object();
  // In this branch key_name stays empty, so the key is the hash alone, and the client learns the
  // account's user name from "login". A login that does not match keeps the random secret.
  if (flag_member(data, "pourENT")) {
    if (record.ent_account != nullptr && identifiant == record.ent_login) {
      login.account = record.ent_account;
      secret = record.ent_secret;
      answer["login"] = login.account->username;
    }
  } else {
    // User names are compared in lower case (modeCompLog 1); secrets as they are.
    key_name = lower(identifiant);
    login.account = find_account(identifiant);
    if (login.account != nullptr) {
      // A token attempt from another page, or without a device identifier, keeps the random secret
      // and so ends in the same refusal as a wrong password.
      if (!reuse) {
        secret = login.account->password;
      } else if (record.mobile_app && !device.empty()) {
        // Login tokens are only taken from the mobile application's page.
        secret = login_token(login.account->username, device);
      }
    }
  }
  if (login.account != nullptr && login.account->fault == AccountFault::RateLimited) {
    Answer limited;
    limited.raw_page = rate_limited_page_html();
    return limited;
  }
  if (login.account != nullptr) session.account = login.account->username;

  const std::string alea = pronote::toHex(pronote::randomBytes(8));
  // The client has to derive the same key from its own secret. For the user name "Demo" it is
  // "demo" followed by the 64 upper-case hexadecimal digits of SHA-256 over alea and secret joined
  // in that order.
  login.key = key_name + pronote::toHexUpper(pronote::sha256(alea + secret));
  login.challenge = pronote::toHex(pronote::randomBytes(16));
  answer["alea"] = alea;
  answer["modeCompLog"] = 1;
  answer["modeCompMdp"] = 0;
  answer["challenge"] = pronote::encryptAES(login.challenge, login.key, session.aes_iv);
  record.login = std::move(login);
  return Answer{answer};
}

// Checks the solved challenge, then either completes the sign-in or parks it for
// double_authentication. It needs a stored attempt that is not already waiting for that step;
// refusals below reset the attempt, so the client must identify itself again.
DemoCore::Answer DemoCore::authentication(SessionRecord& record, const json& data) {
  ServerSession& session = record.session;
  LoginState& login = record.login;
  if (login.key.empty() || login.pending_security || session.authenticated) {
    throw ServerError("Aucune identification en cours");
  }
  std::string expected;
  // The solution is each second character of the challenge, starting with the first: "a1b2c3"
  // would give "abc". The 32 hexadecimal digits made by identification thus give 16 characters.
  for (std::size_t i = 0; i < login.challenge.size(); i += 2) expected += login.challenge[i];
  std::string solved;
  // An answer that cannot be decrypted leaves solved empty, which never equals the 16 expected
  // characters, so it gets the same "Acces" 1 as a wrong secret.
  try {
    solved = pronote::decryptAES(text_member(data, "challenge"), login.key, session.aes_iv);
  } catch (const std::exception&) {
  }
  const DemoAccount* account = login.account;
  if (account == nullptr || solved != expected) {
    login = LoginState{};  // a new identification is needed
    return Answer{{{"Acces", 1}}};
  }
  // Account faults are reported only after the challenge was solved, so a caller without the
  // secret sees just the general refusal.
  switch (account->fault) {
    case AccountFault::AccessRefused:
      login = LoginState{};
      return Answer{{{"Acces", 2}}};
    case AccountFault::Disabled:
      login = LoginState{};
      return Answer{{{"Acces", 6}}};
    case AccountFault::RefusedWithMessage:
      login = LoginState{};
      return Answer{{{"Acces", 9},
                     {"AccesMessage",
                      {{"titre", "Connexion impossible"},
                       {"message", "L'etablissement a ferme l'acces des professeurs."}}}}};
    default:
      break;
  }

  login.new_key = pronote::randomBytes(16);
  std::string key_list;
  // The key travels as decimal byte values, for example "7,255,0". Reading through unsigned char
  // keeps each value within 0 to 255; a signed char would print 255 as -1.
  for (unsigned char byte : login.new_key) {
    if (!key_list.empty()) key_list += ",";
    key_list += std::to_string(byte);
  }
  Answer answer;
  answer.switch_key = true;
  answer.data = {{"Acces", 0}, {"cle", pronote::encryptAES(key_list, login.key, session.aes_iv)}};
  const bool asks_security =
      account->fault == AccountFault::NeedsPin || account->fault == AccountFault::NeedsDeviceName;
  // double_authentication records only non-empty identifiers here, so a client that sends none
  // does not become known through it.
  const bool known_device = known_devices_[account->username].count(login.device_uuid) > 0;
  if (asks_security && !login.by_token && !known_device) {
    // The session stays unauthenticated and no token is issued yet; double_authentication does
    // both once the extra step succeeds. The new key is already in this answer.
    login.pending_security = true;
    const bool pin = account->fault == AccountFault::NeedsPin;
    answer.data["actionsDoubleAuth"] = range_value(pin ? "[3]" : "[5]");
    answer.data["modesPossibles"] = range_value("[1]");
    answer.data["modeSecurisationParDefaut"] = 1;
    answer.data["reglesSaisieMDP"] = {{"min", 8}, {"max", 40}, {"regles", range_value("[1..4]")}};
    return answer;
  }
  session.authenticated = true;
  if (login.wants_token && !login.device_uuid.empty()) {
    answer.data["jetonConnexionAppliMobile"] = login_token(account->username, login.device_uuid);
  }
  return answer;
}

// Action 2 only asks whether a device name is already taken, and works both during the extra step
// and after sign-in. Action 3 completes the step, so it requires pending_security.
DemoCore::Answer DemoCore::double_authentication(SessionRecord& record, const json& data) {
  ServerSession& session = record.session;
  LoginState& login = record.login;
  if (login.account == nullptr || (!login.pending_security && !session.authenticated)) {
    throw ServerError("Aucune securisation en cours");
  }
  const std::string& account = login.account->username;
  const json action = data.value("action", json());
  if (action == json(2)) {
    return Answer{
        {{"dejaConnu", known_device_names_[account].count(text_member(data, "libelle")) > 0}}};
  }
  if (action != json(3) || !login.pending_security)
    throw ServerError("Action de securisation inconnue");

  // The PIN is encrypted under the session key, not under the login key that protected the
  // challenge. Accounts that only need a device name skip this check.
  if (login.account->fault == AccountFault::NeedsPin) {
    std::string pin;
    try {
      pin = pronote::decryptAES(text_member(data, "codePin"), session.aes_key, session.aes_iv);
    } catch (const std::exception&) {
    }
    if (pin != kDemoPin) throw ServerError("Le code PIN saisi est incorrect.");
  }
  const std::string device_name = text_member(data, "strIdentification");
  if (!flag_member(data, "avecIdentification") || device_name.empty()) {
    throw ServerError("Le nom de l'appareil est obligatoire.");
  }
  // Reached only after all checks have passed, so a rejected request records neither the name nor
  // the device.
  known_device_names_[account].insert(device_name);
  if (!login.device_uuid.empty()) known_devices_[account].insert(login.device_uuid);
  login.pending_security = false;
  session.authenticated = true;
  json answer = json::object();
  if (!login.device_uuid.empty()) {
    answer["jetonConnexionAppliMobile"] = login_token(account, login.device_uuid);
  }
  return Answer{answer};
}

// A registered handler replaces the default answer entirely; the two are not merged.
DemoCore::Answer DemoCore::user_parameters(SessionRecord& record, const json& data) {
  if (const Handler* handler = registry_.find("ParametresUtilisateur")) {
    return Answer{(*handler)(record.session, data)};
  }
  return Answer{default_user_parameters()};
}

}  // namespace brivel::demo
