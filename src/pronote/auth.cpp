/*
 * Logs a user in with a password, a saved token or a school portal page, and leaves the session
 * holding its final key and user data. The flows share one path: read the page, fetch the instance
 * parameters, identify, solve the challenge, authenticate and switch keys. If the server then asks
 * for a security step, the path stops with a SecurityError carrying both answers. The caller
 * settles that step with securitySource and securitySave, then calls finishLoginManually, which is
 * also the normal end of a login. The order is fixed, because each request depends on what the one
 * before it stored in the session.
 */
#include "pronote/auth.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "pronote/json_fields.hpp"

namespace brivel::pronote {

using json = nlohmann::json;

namespace {

json dataPayload(const SessionHandle& session, json arguments) {
  json payload = json::object();
  // The property name depends on the session, so call() uses the same lookup to unwrap the answer.
  payload[propertyNames(session).data] = std::move(arguments);
  return payload;
}

asio::awaitable<json> call(SessionHandle& session, std::string function, json arguments) {
  json answer =
      co_await send(session, std::move(function), dataPayload(session, std::move(arguments)));
  // An answer without the data property gives an empty object, so callers can look up keys without
  // a check first.
  co_return answer.value(propertyNames(session).data, json::object());
}

// Code points of a UTF-8 text; throws std::invalid_argument on malformed input.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the number of bytes that follow: 0xC3 >> 5 is 6, so one
    // more. A stray continuation byte fits no pattern and gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The negative case is tested first, before extra is added to an unsigned index. The second
    // part catches a sequence cut off by the end of the text; for plain ASCII its limit is one
    // higher, so it cannot fire.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
      throw std::invalid_argument("Malformed UTF-8");
    }
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For "é" (C3 A9) this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc >> 6) != 2) throw std::invalid_argument("Malformed UTF-8");
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

// The reverse of decodeUtf8: six bits per following byte, the rest in the first. U+00E9 gives 0xC0
// | 3 and 0x80 | 0x29, which is C3 A9 again.
std::string encodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Full Unicode lower case (language-neutral rules, so "Œ" -> "œ", "Ÿ" -> "ÿ", a final "Σ" ->
// "ς", "İ" -> "i̇"), as the server lower-cases what it compares. Text that is not UTF-8 is kept.
std::string lowerText(std::string_view text) {
  // Checked beforehand, because ICU would not report malformed input but replace it with U+FFFD
  // and so change the secret.
  try {
    (void)decodeUtf8(text);
  } catch (const std::invalid_argument&) {
    return std::string(text);
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  // The root locale is named because toLower() without one follows the machine's default, and the
  // derived key would then differ between computers.
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// One byte per character (characters beyond Latin-1 keep their low byte).
Bytes binaryString(std::string_view text) {
  std::u32string cps;
  // "é" is two bytes in UTF-8 but becomes the single byte E9 here. Text that cannot be decoded is
  // used byte for byte.
  try {
    cps = decodeUtf8(text);
  } catch (const std::invalid_argument&) {
    return Bytes(text);
  }
  Bytes out;
  for (char32_t c : cps) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

// A null or a number under the key counts as missing, so the caller never gets a type error.
std::optional<std::string> optionalText(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A missing or non-numeric mode counts as not set, which leaves the name or secret as typed.
bool modeIsOne(const json& identity, const char* key) {
  auto it = identity.find(key);
  return it != identity.end() && it->is_number() && it->get<int>() == 1;
}

// A missing key, or a value that is not a string, gives an empty list rather than an error.
std::vector<int> rangeOf(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return {};
  const json& v = valueOf(*it);
  return v.is_string() ? parseRange(v.get<std::string>()) : std::vector<int>{};
}

// Reads the page, stores the session and fetches the instance parameters.
asio::awaitable<void> openSession(SessionHandle& session, PageSession page,
                                  std::optional<std::string> navigatorIdentifier) {
  session.information = std::move(page.information);
  // Clears what an earlier login left behind. The version is set before the request because the
  // request works from this session, and the answer then replaces the whole structure.
  session.instance = InstanceParameters{};
  session.instance.version = page.version;
  session.instance = co_await instanceParameters(session, std::move(navigatorIdentifier));
}

// Key, challenge, authentication and key switch; returns the authentication answer.
asio::awaitable<json> authenticate(SessionHandle& session, const json& identity,
                                   std::string_view keyUsername, std::string_view secret) {
  // The server's "alea" goes into the key, so this can only run after the identification has been
  // answered.
  Bytes key = deriveKey(keyUsername, secret, optionalText(identity, "alea"));
  const Bytes& iv = session.information.aesIV;
  // A missing challenge is passed on as an empty string, and solveChallenge then decides.
  std::string solved = solveChallenge(identity.value("challenge", std::string()), key, iv);
  json arguments = {
      {"connexion", 0}, {"challenge", solved}, {"espace", session.information.accountKind}};
  json authentication = co_await call(session, "Authentification", std::move(arguments));
  // Has to come before "cle" is read, so that a refusal surfaces as its own error type and not as
  // a missing key.
  checkAccess(authentication);
  // The server's key is itself encrypted with the login key. From here on the session uses the new
  // one, so anything sent later depends on this line having run.
  session.information.aesKey =
      decodeSessionKey(authentication.at("cle").get<std::string>(), key, iv);
  co_return authentication;
}

asio::awaitable<LoginResult> finishOrAskSecurity(SessionHandle& session, json authentication,
                                                 json identity, std::string username) {
  // The mere presence of this key stops the login. The error carries both answers, so the caller
  // can finish later without identifying again.
  if (authentication.contains("actionsDoubleAuth")) {
    throw SecurityError(buildSecurityHandle(authentication, identity, username));
  }
  co_return co_await finishLoginManually(session, std::move(authentication), std::move(identity),
                                         std::move(username));
}

asio::awaitable<LoginResult> entEnd(SessionHandle& session, PageSession page,
                                    std::string deviceUUID,
                                    std::optional<std::string> navigatorIdentifier,
                                    bool deviceAlreadyRegistered) {
  co_await openSession(session, std::move(page), std::move(navigatorIdentifier));
  // The portal flow has no typed name or password: both come from the page. If they are missing,
  // empty strings go to the server, which then decides.
  std::string loginName = session.information.tokenNumber.value_or("");
  std::string secret = session.information.tokenKey.value_or("");
  IdentifyOptions id;
  id.username = loginName;
  id.ent = true;
  // A registered device sends no UUID, and an empty UUID makes identificationArguments leave out
  // all the mobile fields.
  if (!deviceAlreadyRegistered) {
    id.deviceUUID = std::move(deviceUUID);
    id.firstDevice = true;
  }
  json identity = co_await identify(session, id);
  if (modeIsOne(identity, "modeCompMdp")) secret = lowerText(secret);
  // The name is left empty here, so the key consists of the hash alone.
  json authentication = co_await authenticate(session, identity, "", secret);
  // The server's own spelling of the login is preferred over the number from the page.
  std::string username = optionalText(identity, "login").value_or(loginName);
  co_return co_await finishOrAskSecurity(session, std::move(authentication), std::move(identity),
                                         std::move(username));
}

// The flows that prove a secret tied to a typed user name: a password or a login token.
asio::awaitable<LoginResult> secretLogin(SessionHandle& session, SessionInformationOptions page,
                                         std::optional<std::string> navigatorIdentifier,
                                         IdentifyOptions id, std::string secret) {
  PageSession opened = co_await sessionInformation(std::move(page), session.fetcher);
  co_await openSession(session, std::move(opened), std::move(navigatorIdentifier));
  json identity = co_await identify(session, id);
  // The identification has carried the user name as typed; the key uses the server's case rule.
  std::string username = id.username;
  // Changes only the local copy. id.username keeps the typed form, which is passed on below as the
  // fallback name for the result.
  if (modeIsOne(identity, "modeCompLog")) username = lowerText(username);
  if (modeIsOne(identity, "modeCompMdp")) secret = lowerText(secret);
  json authentication = co_await authenticate(session, identity, username, secret);
  co_return co_await finishOrAskSecurity(session, std::move(authentication), std::move(identity),
                                         id.username);
}

}  // namespace

json identificationArguments(int accountKind, const IdentifyOptions& o) {
  json args = {{"genreConnexion", 0}, {"genreEspace", accountKind}, {"identifiant", o.username},
               {"pourENT", o.ent},    {"enConnexionAuto", false},   {"demandeConnexionAuto", false},
               {"loginTokenSAV", ""}};
  // The mobile fields go together: with no UUID none of them is sent.
  if (!o.deviceUUID.empty()) {
    args["enConnexionAppliMobile"] = o.reuse;
    args["demandeConnexionAppliMobile"] = o.firstDevice;
    args["demandeConnexionAppliMobileJeton"] = o.qrCode;
    args["uuidAppliMobile"] = o.deviceUUID;
    // Sent as an explicit null when no device information is wanted, so the key itself is always
    // there beside the UUID.
    args["informationsAppareil"] =
        o.deviceInformation ? json{{"modele", "iPhone18,3"}, {"platforme", "iOS"}} : json();
  }
  return args;
}

// `options` is a reference, so it has to stay alive until the coroutine has been awaited to its
// end.
asio::awaitable<json> identify(SessionHandle& session, const IdentifyOptions& options) {
  co_return co_await call(session, "Identification",
                          identificationArguments(session.information.accountKind, options));
}

Bytes deriveKey(std::string_view username, std::string_view secret,
                const std::optional<std::string>& alea) {
  // The order matters: alea first, then the secret, hashed together. The key is the name, one byte
  // per character, followed by 64 hex digits, so the name "abc" gives 67 bytes.
  std::string material = alea.value_or("") + std::string(secret);
  return binaryString(username) + toHexUpper(sha256(material));
}

std::string solveChallenge(std::string_view challengeHex, std::string_view key,
                           std::string_view iv) {
  try {
    std::u32string text = decodeUtf8(decryptAES(challengeHex, key, iv));
    std::u32string kept;
    // Keeps every second character, starting with the first: "a1b2c3" becomes "abc". It steps over
    // code points, not bytes, so an accented letter counts as one.
    for (std::size_t i = 0; i < text.size(); i += 2) kept.push_back(text[i]);
    return encryptAES(encodeUtf8(kept), key, iv);
  } catch (const std::exception&) {
    // A wrong password gives a wrong key, and decrypting with it usually fails right here, before
    // the server has judged anything. That is why every failure in this block is reported as bad
    // credentials.
    throw BadCredentialsError();
  }
}

void checkAccess(const json& authentication) {
  auto it = authentication.find("Acces");
  // A missing or non-integer code is not treated as a refusal.
  if (it == authentication.end() || !it->is_number_integer()) return;
  switch (it->get<int>()) {
    case 1:
      throw BadCredentialsError();
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
      throw AccessDeniedError();
    case 6:
    case 10:
      throw AccountDisabledError();
    case 9: {
      auto message = authentication.find("AccesMessage");
      if (message == authentication.end() || !message->is_object()) return;
      std::string text = optionalText(*message, "message").value_or("(none)");
      std::optional<std::string> title = optionalText(*message, "titre");
      // Joins title and message with a space: "Closed" and "Back at 8" give "Closed Back at 8". A
      // missing message text is replaced by "(none)".
      if (title && !title->empty()) text = *title + " " + text;
      throw AuthenticateError(text);
    }
    // Codes outside the list, 0 among them, let the login go on.
    default:
      return;
  }
}

// The decrypted text is a list of decimal bytes: "12,255,0" becomes 0C FF 00.
Bytes decodeSessionKey(std::string_view cleHex, std::string_view key, std::string_view iv) {
  std::string text = decryptAES(cleHex, key, iv);
  Bytes out;
  std::size_t start = 0;
  // The test includes the end of the text, so an empty text or a trailing comma still yields one
  // empty part, on which stoi throws instead of returning a short key.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    int value = std::stoi(part);
    // Without this check the cast would silently wrap, and 256 would become 0.
    if (value < 0 || value > 255) throw std::invalid_argument("Session key byte out of range");
    out.push_back(static_cast<char>(value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

SecurityHandle buildSecurityHandle(const json& authentication, const json& identity,
                                   std::string initialUsername) {
  SecurityHandle h;
  h.availableSecurityModes = rangeOf(authentication, "modesPossibles");
  if (authentication.contains("modeSecurisationParDefaut") &&
      authentication["modeSecurisationParDefaut"].is_number()) {
    // Stays unset when the server names no default mode, so the caller can tell that from a real
    // mode number.
    h.defaultSecurityMode = authentication["modeSecurisationParDefaut"].get<int>();
  }
  if (authentication.contains("reglesSaisieMDP") && authentication["reglesSaisieMDP"].is_object()) {
    const json& rules = authentication["reglesSaisieMDP"];
    h.passwordRules =
        PasswordRules{rules.value("max", 0), rules.value("min", 0), rangeOf(rules, "regles")};
  }
  // One list of action numbers is turned into the four flags below. An absent action is false, and
  // several can be asked for at once.
  std::vector<int> actions = rangeOf(authentication, "actionsDoubleAuth");
  auto asks = [&](DoubleAuthClientAction a) {
    return std::find(actions.begin(), actions.end(), static_cast<int>(a)) != actions.end();
  };
  h.shouldCustomPassword = asks(DoubleAuthClientAction::AIHMSC_PersonnalisationMotDePasse);
  h.shouldCustomDoubleAuth = asks(DoubleAuthClientAction::AIHMSC_ChoixStrategie);
  h.shouldEnterPIN = asks(DoubleAuthClientAction::AIHMSC_SaisieCodePINetSource);
  h.shouldEnterSource = asks(DoubleAuthClientAction::AIHMSC_SaisieSourcePourNotifSeulement);
  // Keeps copies of both answers, which finishLoginManually needs once the security step is done.
  h.context = SecurityContext{authentication, identity, std::move(initialUsername)};
  return h;
}

asio::awaitable<LoginResult> loginCredentials(SessionHandle& session,
                                              CredentialsLoginOptions options) {
  SessionInformationOptions page;
  page.base = cleanURL(options.url);
  page.kind = static_cast<int>(options.kind);
  page.params = {{"fd", "1"},
                 {"login", "true"},
                 {"bydlg", requireConstant(options.constants.loginDialogGuid, "bydlg_guid")}};
  page.mobile = options.mobile;
  page.constants = options.constants;
  IdentifyOptions id;
  id.username = options.username;
  id.deviceUUID = options.deviceUUID;
  // A new device asks to be registered and describes itself; a known one does neither, but still
  // sends its UUID.
  id.firstDevice = !options.deviceAlreadyRegistered;
  id.deviceInformation = !options.deviceAlreadyRegistered;
  co_return co_await secretLogin(session, std::move(page), std::move(options.navigatorIdentifier),
                                 std::move(id), std::move(options.password));
}

asio::awaitable<LoginResult> loginToken(SessionHandle& session, TokenLoginOptions options) {
  SessionInformationOptions page;
  page.base = cleanURL(options.url);
  page.kind = static_cast<int>(options.kind);
  page.cookies = {"appliMobile=1"};
  page.params = {{"fd", "1"}, {"login", "true"}};
  page.mobile = options.mobile;
  page.constants = options.constants;
  IdentifyOptions id;
  id.username = options.username;
  id.deviceUUID = options.deviceUUID;
  // Marks the login as a return of a known device. The token takes the place of the password in
  // secretLogin, so the key is derived in the same way.
  id.reuse = true;
  co_return co_await secretLogin(session, std::move(page), std::move(options.navigatorIdentifier),
                                 std::move(id), std::move(options.token));
}

asio::awaitable<LoginResult> loginCAS(SessionHandle& session, CASLoginOptions options) {
  SessionInformationOptions page;
  page.base = cleanURL(options.url);
  page.kind = static_cast<int>(options.kind);
  page.params = {{"identifiant", options.identifiant}};
  // This flow reads the desktop page, so the user agent below has to match that choice.
  page.mobile = false;
  page.userAgent = std::string(kDesktopUserAgent);
  page.constants = options.constants;
  PageSession opened = co_await sessionInformation(page, session.fetcher);
  co_return co_await entEnd(session, std::move(opened), std::move(options.deviceUUID),
                            std::move(options.navigatorIdentifier),
                            options.deviceAlreadyRegistered);
}

asio::awaitable<LoginResult> loginCASFromHTML(SessionHandle& session, std::string page,
                                              std::string address, std::string deviceUUID,
                                              std::optional<std::string> navigatorIdentifier,
                                              bool deviceAlreadyRegistered,
                                              ServiceConstants constants) {
  // Nothing is fetched: the caller already has the page and its address, for example from a
  // sign-in window. From here the flow is the same as in loginCAS.
  PageSession opened = sessionInformationFromHTML(page, address, constants);
  co_return co_await entEnd(session, std::move(opened), std::move(deviceUUID),
                            std::move(navigatorIdentifier), deviceAlreadyRegistered);
}

asio::awaitable<LoginResult> finishLoginManually(SessionHandle& session, json authentication,
                                                 json identity, std::string initialUsername) {
  // Needs the session key set by authenticate(), so it cannot be called on a session that has only
  // been identified.
  session.user = co_await userParameters(session);
  // Selects the first resource by default; a user without resources is left with none selected.
  if (!session.user->resources.empty()) use(session, 0);
  // Asks again when the first answer, given before the login, contained no periods. The same
  // navigator identifier is reused so that it does not change between the two.
  if (session.instance.periods.empty()) {
    session.instance = co_await instanceParameters(session, session.instance.navigatorIdentifier);
  }
  LoginResult result;
  // After a security step this is the token that securitySave wrote into the handle. It stays
  // unset when the server gave none.
  result.token = optionalText(authentication, "jetonConnexionAppliMobile");
  result.username = optionalText(identity, "login").value_or(initialUsername);
  result.kind = session.information.accountKind;
  result.url = session.information.url;
  result.navigatorIdentifier = session.instance.navigatorIdentifier;
  co_return result;
}

asio::awaitable<bool> securitySource(SessionHandle& session, std::string deviceName) {
  std::size_t length = 0;
  try {
    // Counted in characters, so "é" is 1 and not 2. Bytes are counted only when the name is not
    // valid UTF-8.
    length = decodeUtf8(deviceName).size();
  } catch (const std::invalid_argument&) {
    length = deviceName.size();
  }
  // Checked before anything is sent, so a name that is too long costs no request.
  if (length > static_cast<std::size_t>(kSecuritySourceMaxLength)) {
    throw SecuritySourceTooLongError(kSecuritySourceMaxLength);
  }
  json arguments = {
      {"action", static_cast<int>(DoubleAuthServerAction::csch_LibellesSourceConnexionDejaConnus)},
      {"libelle", deviceName}};
  json answer = co_await call(session, "SecurisationCompteDoubleAuth", std::move(arguments));
  // True when the server already knows this name; a missing field counts as not known.
  co_return answer.value("dejaConnu", false);
}

asio::awaitable<void> securitySave(SessionHandle& session, SecurityHandle& handle,
                                   SecurityChoices choices) {
  SessionKeys keys = sessionKeys(session, false);
  json arguments = json::object();
  arguments["action"] = static_cast<int>(DoubleAuthServerAction::csch_EnregistrerChoixUtilisateur);
  // Only the choices that were made are sent. The password and the PIN are encrypted with the
  // session key first, while the mode and device name go in as they are.
  if (choices.mode) arguments["mode"] = *choices.mode;
  if (choices.password) arguments["nouveauMDP"] = encryptAES(*choices.password, keys.key, keys.iv);
  if (choices.pin) arguments["codePin"] = encryptAES(*choices.pin, keys.key, keys.iv);
  if (choices.deviceName) {
    arguments["avecIdentification"] = true;
    arguments["strIdentification"] = *choices.deviceName;
  }
  json answer = co_await call(session, "SecurisationCompteDoubleAuth", std::move(arguments));
  // Stored in the handle's copy of the authentication answer, because that is where
  // finishLoginManually reads the token. Passing it an older copy would lose the new token.
  if (auto token = optionalText(answer, "jetonConnexionAppliMobile")) {
    handle.context.authentication["jetonConnexionAppliMobile"] = *token;
  }
}

void to_json(json& j, const LoginResult& r) {
  j = json{{"username", r.username},
           {"kind", r.kind},
           {"url", r.url},
           {"navigatorIdentifier", r.navigatorIdentifier}};
  // Handled apart from the other fields because a login can succeed without a token.
  detail::putOpt(j, "token", r.token);
}

void from_json(const json& j, LoginResult& r) {
  detail::getOpt(j, "token", r.token);
  detail::getOr(j, "username", r.username);
  detail::getOr(j, "kind", r.kind);
  detail::getOr(j, "url", r.url);
  detail::getOr(j, "navigatorIdentifier", r.navigatorIdentifier);
}

}  // namespace brivel::pronote
