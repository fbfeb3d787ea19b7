/*
 * Plays the client side of the protocol against a running demo instance and returns the answers as
 * JSON for tests to check. A session runs in a fixed order: open reads the page and resets the
 * state in info, instance_parameters hands over the IV, and sign_in solves the challenge and
 * installs the session key. Function calls go through post, which frames them from info and moves
 * the order counter. The free functions supply the shared instance, the mounts to test, a portal
 * visit and a roll-call request.
 */
#include "wire_client.hpp"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>

#include "pronote/crypto.hpp"
#include "school_fixture.hpp"

namespace brivel::demo::testing {

using json = nlohmann::json;

// Turns the script's object literal into JSON by quoting the keys, then swapping single quotes for
// double ones: Start({h:'12',a:3})}catch yields {"h": "12","a": 3}. Blanks go first, so the
// markers are found however the page spaces them.
json parse_start(const std::string& page) {
  std::string text;
  for (char c : page) {
    if (c != ' ' && c != '\n') text += c;
  }
  const auto begin = text.find("Start(");
  const auto end = text.find(")}catch");
  // An end marker found before the start would make the length below wrap round.
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    throw std::runtime_error("no start object");
  }
  std::string object = text.substr(begin + 6, end - begin - 6);
  object = std::regex_replace(object, std::regex(R"(['"]?(\w+)['"]?:)"), "\"$1\": ");
  std::replace(object.begin(), object.end(), '\'', '"');
  return json::parse(object);
}

DemoInstance& shared_demo_instance() {
  static DemoInstance* instance = [] {
    InstanceOptions options;
    options.token_secret = kSharedTokenSecret;
    // A school generated for a fixed day, so that what is past, present and ahead does not
    // depend on the day the tests run.
    auto school = std::make_shared<School>(fixed_options());
    auto* made = new DemoInstance(std::move(options), school);
    // Handlers are registered before start, so no request can come in while they are missing.
    register_school_handlers(made->handlers(), *school);
    made->start();
    // Never stopped: suites of the whole run share it, and its thread ends with the process.
    return made;
  }();
  return *instance;
}

std::vector<VariantMount> direct_mounts() {
  std::vector<VariantMount> mounts;
  for (const auto& mount : variant_mounts(Variant{})) {
    if (!mount.ent && mount.page_fault == PageFault::None) mounts.push_back(mount);
  }
  return mounts;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// two prefixes must differ in more than punctuation. /ancien/pronote becomes ancienpronote.
std::string mount_test_name(const ::testing::TestParamInfo<VariantMount>& info) {
  std::string name;
  for (char c : info.param.prefix) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

pronote::AttendanceSaveRequest roll_call_save(const Lesson& lesson, pronote::Date day,
                                              const pronote::AttendanceSheet& sheet,
                                              const pronote::AttendanceStudent& student, int type,
                                              std::optional<int> late_minutes) {
  pronote::AttendanceSaveRequest save;
  save.courseId = lesson.id;
  save.appelFait = true;
  save.date = day;
  save.placeSaisieDebut = sheet.saveMetadata.placeSaisieDebut;
  save.placeSaisieFin = sheet.saveMetadata.placeSaisieFin;
  save.weekNumber = lesson.week;
  // The mark covers the same blocks as the whole save.
  json mark = {{"N", -1000},
               {"G", type},
               {"E", 1},
               {"placeDebut", save.placeSaisieDebut},
               {"placeFin", save.placeSaisieFin},
               {"ouverte", false}};
  if (late_minutes) mark["dureeRetard"] = *late_minutes;
  save.students = json::array({{{"N", student.id},
                                {"L", student.name},
                                {"E", 2},
                                {"listeAbsences", json::array({mark})},
                                {"listePunitions", json::array()},
                                {"listeDispenses", json::array()},
                                {"listeDemandesDispense", json::array()}}});
  return save;
}

// A step that fails ends the visit early: portal stays empty if the teacher page did not redirect,
// and with_ticket stays empty if a later step did not go through.
EntVisit visit_portal(const DemoInstance& instance, const std::string& username,
                      const std::string& password) {
  httplib::Client http("127.0.0.1", instance.port());
  EntVisit visit;
  auto page = http.Get("/ent/pronote/professeur.html");
  if (!page || page->status != 302) return visit;
  visit.portal = page->get_header_value("Location");
  auto form = http.Get(visit.portal.substr(visit.portal.find("/ent/cas/")));
  if (!form || form->body.find("type=\"password\"") == std::string::npos) return visit;
  const std::string service = visit.portal.substr(visit.portal.find("service=") + 8);
  auto sent = http.Post("/ent/cas/login",
                        "username=" + username + "&password=" + password + "&service=" + service,
                        "application/x-www-form-urlencoded");
  if (sent && sent->status == 302) visit.with_ticket = sent->get_header_value("Location");
  return visit;
}

WireClient::WireClient(const DemoInstance& instance, std::string prefix)
    : http_("127.0.0.1", instance.port()), prefix_(std::move(prefix)) {
  info.url = instance.url_of(prefix_);
}

void WireClient::open(const std::string& page, const std::string& cookie) {
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  auto res = http_.Get(prefix_ + "/" + page, headers);
  if (!res) throw std::runtime_error("page request failed");
  page_text = res->body;
  start = parse_start(page_text);
  std::smatch mark;
  // Searches the untouched page, since the pattern needs the space that parse_start drops from its
  // own copy.
  if (!std::regex_search(page_text, mark, std::regex(R"(>PRONOTE (\d+\.\d+\.\d+))"))) {
    throw std::runtime_error("no version mark");
  }
  const pronote::Version version = pronote::parseVersion(mark[1].str());
  names = pronote::propertyNamesFor(version);
  info.id = std::stoll(start.at("h").get<std::string>());
  info.accountKind = start.at("a").get<int>();
  info.rsaModulus = start.at("MR").get<std::string>();
  info.rsaExponent = start.at("ER").get<std::string>();
  // A new session starts with a fresh IV, no key and a counter at zero; values left from an
  // earlier page would frame its requests wrongly.
  info.aesIV = pronote::randomBytes(16);
  info.aesKey.clear();
  info.order = 0;
  // From 2025.1.3 the page says what is on, before that what is skipped, hence the negation in one
  // branch only. A flag left out means skipped in the newer form and applied in the older.
  if (version >= pronote::Version{2025, 1, 3}) {
    info.skipEncryption = !start.value("CrA", false);
    info.skipCompression = !start.value("CoA", false);
  } else {
    info.skipEncryption = start.value("sCrA", false);
    info.skipCompression = start.value("sCoA", false);
  }
}

std::string WireClient::post(const std::string& function, const json& payload,
                             const Tamper& tamper) {
  // Requests take odd numbers and answers even ones: the first call sends 1 and leaves the counter
  // at 2, the next sends 3.
  info.order += 1;
  const bool first = info.order == 1;
  // Works on a copy, so a tampered key spoils this request alone and info keeps the right one for
  // decoding the answer.
  pronote::SessionInformation framing = info;
  if (tamper.wrong_key) framing.aesKey = "une cle que le serveur n'a jamais donnee";
  // In normal use only the first request of a session has a zero IV, as it is the one that carries
  // our IV to the server. wrong_iv flips the choice in both cases.
  const bool zero_iv = tamper.wrong_iv ? !first : first;
  const pronote::SessionKeys keys = pronote::sessionKeys(framing, zero_iv);
  const std::string order =
      pronote::encryptAES(std::to_string(info.order + tamper.order_offset), keys.key, keys.iv);
  const json secure = tamper.raw_payload ? json(*tamper.raw_payload)
                                         : pronote::encodeRequestPayload(framing, payload, zero_iv);
  const std::string body = pronote::encodeRequestEnvelope(names, info.id, order, function, secure);
  auto res = http_.Post(prefix_ + "/appelfonction/" + std::to_string(info.accountKind) + "/" +
                            std::to_string(info.id) + "/" + order,
                        body, "application/json");
  if (!res) throw std::runtime_error("function call failed");
  // Counts the answer before it is decoded, so a refusal does not put later calls out of step.
  info.order += 1;
  return res->body;
}

json WireClient::call(const std::string& function, const json& payload, const Tamper& tamper) {
  return pronote::decodePronoteResponse(info, names, post(function, payload, tamper));
}

json WireClient::call_data(const std::string& function, const json& data) {
  // An omitted data argument arrives as null and is sent as an empty object.
  json payload = {{names.data, data.is_null() ? json::object() : data},
                  {names.signature, {{"onglet", 7}}}};
  return call(function, payload).at(names.data);
}

json WireClient::instance_parameters() {
  const std::string block = pronote::rsaEncryptPKCS1(info.aesIV, info.rsaModulus, info.rsaExponent);
  json data = {{"identifiantNav", nullptr}, {"Uuid", pronote::base64Encode(block)}};
  json answer = call("FonctionParametres", {{"data", data}, {"donnees", data}});
  return answer.contains("data") ? answer["data"] : answer["donnees"];
}

SignIn WireClient::sign_in(const std::string& username, const std::string& secret,
                           const std::string& device, bool reuse, bool ent) {
  json data = {{"genreConnexion", 0}, {"genreEspace", 8},         {"identifiant", username},
               {"pourENT", ent},      {"enConnexionAuto", false}, {"demandeConnexionAuto", false},
               {"loginTokenSAV", ""}};
  // Without a device no mobile field is sent. With one, reuse chooses between signing in with a
  // token and asking for one.
  if (!device.empty()) {
    data["enConnexionAppliMobile"] = reuse;
    data["demandeConnexionAppliMobile"] = !reuse;
    data["demandeConnexionAppliMobileJeton"] = false;
    data["uuidAppliMobile"] = device;
    data["informationsAppareil"] = {{"modele", "iPhone18,3"}, {"platforme", "iOS"}};
  }
  SignIn result;
  result.identity = call_data("Identification", data);
  std::string name = ent ? "" : username;
  if (result.identity.value("modeCompLog", 0) == 1) {
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  }
  // For the name demo, the key is demo followed by the 64 upper-case hex digits of SHA-256 over
  // alea and the secret. The server must build the same text, so the case of the name and the
  // order of the parts matter.
  const std::string key =
      name + pronote::toHexUpper(pronote::sha256(result.identity.value("alea", "") + secret));
  std::string solved;
  try {
    const std::string challenge =
        pronote::decryptAES(result.identity.at("challenge").get<std::string>(), key, info.aesIV);
    std::string kept;
    // Keeps the characters at even positions: a1b2 becomes ab.
    for (std::size_t i = 0; i < challenge.size(); i += 2) kept += challenge[i];
    solved = pronote::encryptAES(kept, key, info.aesIV);
  } catch (const pronote::CryptoError&) {
    // A wrong secret usually shows up here as a decryption error, and Authentification is then not
    // sent at all.
    return result;
  }
  result.challenge_solved = true;
  result.authentication =
      call_data("Authentification", {{"connexion", 0}, {"challenge", solved}, {"espace", 8}});
  if (result.authentication.contains("cle")) {
    // cle decrypts to decimal byte values split by commas: 72,105 becomes the two bytes of Hi.
    const std::string list =
        pronote::decryptAES(result.authentication["cle"].get<std::string>(), key, info.aesIV);
    std::string bytes;
    std::stringstream numbers(list);
    for (std::string number; std::getline(numbers, number, ',');) {
      bytes += static_cast<char>(std::stoi(number));
    }
    // Set only now, after the Authentification answer was decoded under the old key; calls from
    // here on use the new one.
    info.aesKey = bytes;
  }
  return result;
}

SignIn WireClient::open_and_sign_in(const std::string& username, const std::string& secret,
                                    const std::string& device) {
  open();
  instance_parameters();
  return sign_in(username, secret, device);
}

json WireClient::security_save(const std::optional<std::string>& pin,
                               const std::optional<std::string>& device_name) {
  // Needs the key that sign_in installed. The PIN is encrypted by itself here, before call_data
  // frames the whole payload.
  const pronote::SessionKeys keys = pronote::sessionKeys(info, false);
  json data = {{"action", 3}};
  if (pin) data["codePin"] = pronote::encryptAES(*pin, keys.key, keys.iv);
  if (device_name) {
    data["avecIdentification"] = true;
    data["strIdentification"] = *device_name;
  }
  return call_data("SecurisationCompteDoubleAuth", data);
}

}  // namespace brivel::demo::testing
