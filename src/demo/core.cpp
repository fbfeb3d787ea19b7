// Session table, teacher page and framing of the demo instance's function calls.
//
// Strictness: the order number of every request is decrypted with the keys the client must be
// using at that point (empty key before authentication, zero IV for the first request, the
// session IV afterwards) and compared with the expected odd number. A request that fails this is
// answered with the expired page and its session is closed, as a real instance does when the
// numbering of a session is broken. A payload that does not decode is answered with an `Erreur`.
#include "demo/core.hpp"

#include <charconv>

#include "demo/embedded.hpp"
#include "pronote/crypto.hpp"
#include "pronote/framing.hpp"

namespace brivel::demo {

namespace {

using json = nlohmann::json;

// Sessions kept at once; the oldest are forgotten first (their pages have long expired).
constexpr std::size_t kMaxSessions = 500;
// ENT tickets kept at once, and how long one stays good: a teacher comes back from the portal
// within seconds.
constexpr std::size_t kMaxEntTickets = 256;
constexpr std::chrono::minutes kEntTicketLifetime{5};

pronote::Version to_pronote(const Version& v) {
  return {v[0], v[1], v[2]};
}

bool version_at_least(const Version& v, const Version& threshold) {
  return v >= threshold;
}

HttpReply page_reply(std::string body) {
  return HttpReply{200, "text/html; charset=utf-8", body, {}};
}

HttpReply json_reply(const json& body) {
  return HttpReply{200, "application/json; charset=utf-8", body.dump(), {}};
}

// Goes out as plain JSON outside the session envelope, so it carries neither an order number nor
// encrypted data.
HttpReply erreur_reply(const std::string& title) {
  return json_reply({{"Erreur", {{"G", 1}, {"Titre", title}}}});
}

// Accepts a number only if it fills the whole text: "12" gives 12, while "", "12a" and a value too
// large for long long give none.
std::optional<long long> parse_number(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Works byte by byte, so a UTF-8 letter becomes several escapes: "é" gives %C3%A9, a space %20 and
// "/" %2F.
std::string url_encode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Entries built from `main` follow the configured variant, while the others fix their own version
// and flags. The two flags are compression, then encryption: "/sans-compression" has {false,
// true}.
std::vector<VariantMount> variant_mounts(const Variant& main) {
  return {
      {"/pronote", main, false},
      {"/ancien/pronote", {kOlderVersion, true, true}, false},
      {"/ancien-clair/pronote", {kOlderVersion, false, false}, false},
      {"/sans-compression/pronote", {kCurrentVersion, false, true}, false},
      {"/sans-chiffrement/pronote", {kCurrentVersion, true, false}, false},
      {"/clair/pronote", {kCurrentVersion, false, false}, false},
      {"/ent/pronote", main, true},
      {"/ent-federation/pronote", main, true, PageFault::None, true},
      {"/ip-suspendue/pronote", main, false, PageFault::SuspendedIp},
      {"/ferme/pronote", main, false, PageFault::Closed},
      {"/occupe/pronote", main, false, PageFault::Busy},
  };
}

DemoCore::DemoCore(InstanceOptions options, std::shared_ptr<School> school)
    : options_(std::move(options)),
      mounts_(variant_mounts(options_.variant)),
      school_(std::move(school)),
      rsa_(RsaKeyPair::generate()) {
  // The key pair is generated anew for each instance, so the teacher page has to publish these
  // values and not a fixed key.
  constants_.rsa_modulus = rsa_.modulus_hex();
  constants_.rsa_exponent = rsa_.exponent_hex();
  constants_.mobile_app_id = kDemoMobileAppId;
  constants_.bydlg = kDemoBydlg;
  // With a configured secret, login tokens stay valid after a restart; with the random one, they
  // end with this instance.
  token_secret_ = options_.token_secret.empty() ? pronote::toHex(pronote::randomBytes(32))
                                                : options_.token_secret;
  // Session numbers are not guessable from one run to the next.
  const std::string seed = pronote::randomBytes(3);
  // Three random bytes give a start between 1000000 and 17777215, which leaves ample room before
  // the cast to int in teacher_page. Bytes 0, 1, 2 give 1000258.
  next_session_id_ =
      1000000 + ((static_cast<unsigned char>(seed[0]) << 16) |
                 (static_cast<unsigned char>(seed[1]) << 8) | static_cast<unsigned char>(seed[2]));
}

const VariantMount* DemoCore::find_mount(std::string_view prefix) const {
  for (const auto& mount : mounts_) {
    if (mount.prefix == prefix) return &mount;
  }
  return nullptr;
}

// The token is computed, not stored: the same user name and device always give the same one under
// the same secret. The name is lowered so that "Demo" and "demo" agree, and the line breaks keep
// the name and the device from running together.
std::string DemoCore::login_token(std::string_view username, std::string_view device_uuid) const {
  std::string lowered(username);
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pronote::toHex(
      hmac_sha256(token_secret_, "jeton\n" + lowered + "\n" + std::string(device_uuid)));
}

// Opens a session and returns the page that announces it. The checks run from cheapest to last:
// page name, mount fault, then the portal; a session number is used only when all of them let the
// request through.
HttpReply DemoCore::teacher_page(const VariantMount& mount, std::string_view page,
                                 const QueryParams& query, std::string_view cookie_header,
                                 const std::string& origin) {
  if (page != "professeur.html" && page != "mobile.professeur.html") {
    return HttpReply{404, "text/html; charset=utf-8", unavailable_page_html(), {}};
  }
  if (mount.page_fault != PageFault::None) {
    const int status = mount.page_fault == PageFault::SuspendedIp ? 403 : 503;
    return HttpReply{status,
                     "text/html; charset=utf-8",
                     page_fault_html(mount.variant.version, mount.page_fault),
                     {}};
  }
  // Held until the page is built, since the ticket table, the session table and the next number
  // are all shared between requests.
  std::lock_guard lock(mutex_);
  const auto param = [&](const char* name) -> std::string {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  const DemoAccount* ent_account = nullptr;
  if (mount.ent) {
    // An ENT establishment sends its teachers to the portal, unless the page is asked for the
    // Pronote login itself (login=true) or comes back from the portal with a ticket.
    const std::string ticket = param("identifiant");
    if (!ticket.empty()) {
      // Old tickets are dropped before the search, so an expired one is simply not found and the
      // teacher is sent back to the portal.
      forget_stale(ent_tickets_, now());
      auto it = ent_tickets_.find(ticket);
      if (it != ent_tickets_.end()) {
        ent_account = it->second.account;
        ent_tickets_.erase(it);  // a ticket opens one session only
      }
    }
    // With login=true and no valid ticket, the code goes on with a null ENT account, and the page
    // opens as on an ordinary mount.
    if (ent_account == nullptr && param("login") != "true") {
      // The portal sends the teacher back to this address. ent_login_submit accepts it only under
      // the "/ent/pronote/" path of the same origin.
      const std::string service = origin + mount.prefix + "/" + std::string(page);
      HttpReply redirect{302, "text/html; charset=utf-8", "", {}};
      redirect.location = origin + (mount.federated ? "/ent/portail" : "/ent/cas/login") +
                          "?service=" + url_encode(service);
      return redirect;
    }
  }

  while (sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
  // Numbers only go up, which is what lets the loop above treat the first session as the oldest.
  const long long id = next_session_id_++;
  SessionRecord& record = sessions_[id];
  record.session.id = static_cast<int>(id);
  // The page announces the same value under "a", and function_call refuses a request whose kind
  // differs from it.
  record.session.account_kind = 8;
  record.session.variant = mount.variant;
  record.session.school = school_.get();
  record.prefix = mount.prefix;
  record.mobile_app = std::string_view(cookie_header).find("appliMobile=1") != std::string::npos;

  const Variant& variant = mount.variant;
  json start = {{"h", std::to_string(id)},
                {"a", 8},
                {"d", true},
                {"MR", constants_.rsa_modulus},
                {"ER", constants_.rsa_exponent}};
  // The meaning of the flags turns around at this version: newer pages name what is on, older ones
  // what is off. With encryption on and compression off, a newer page has only CrA and an older
  // one only sCoA.
  if (version_at_least(variant.version, {2025, 1, 3})) {
    if (variant.encryption) start["CrA"] = true;
    if (variant.compression) start["CoA"] = true;
  } else {
    if (!variant.encryption) start["sCrA"] = true;
    if (!variant.compression) start["sCoA"] = true;
  }
  // A teacher coming from the portal gets a random login and secret valid for this session alone.
  // They are kept in the record and written in the page, so the later sign-in can be compared with
  // them.
  if (ent_account != nullptr) {
    record.ent_account = ent_account;
    record.ent_login = pronote::toHex(pronote::randomBytes(8));
    record.ent_secret = pronote::toHex(pronote::randomBytes(16));
    start["g"] = 3;
    start["e"] = record.ent_login;
    start["f"] = record.ent_secret;
  }
  return page_reply(teacher_page_html(variant.version, start));
}

// Describes the mount without opening a session. It touches no shared table, so it takes no lock.
HttpReply DemoCore::info_mobile_app(const VariantMount& mount, const std::string& origin) {
  const Version& v = mount.variant.version;
  json info = {{"nomEtab", "College de demonstration"},
               {"version", json::array({v[0], v[1], v[2]})},
               {"date", "2025-09-01"},
               {"espaces",
                json::array({{{"nom", "Espace Professeurs"}, {"URL", "mobile.professeur.html"}}})}};
  if (mount.ent) {
    info["CAS"] = {{"actif", true},
                   {"casURL", origin + "/ent/cas/login"},
                   {"jetonCAS", pronote::toHex(pronote::randomBytes(16))}};
  } else {
    info["CAS"] = {{"actif", false}};
  }
  return json_reply(info);
}

// Built afresh from the record each time, so a change of key or IV shows in the next call. The
// variant says what is on and the framing what to skip, hence the negations.
pronote::SessionInformation DemoCore::framing_info(const SessionRecord& record) const {
  pronote::SessionInformation info;
  info.id = record.session.id;
  info.accountKind = record.session.account_kind;
  info.aesKey = record.session.aes_key;
  info.aesIV = record.session.aes_iv;
  info.skipEncryption = !record.session.variant.encryption;
  info.skipCompression = !record.session.variant.compression;
  return info;
}

// Handles one request from start to finish: find the session, check the order number, decode,
// dispatch, encode. Until the order number has been checked, any mismatch gives the expired page;
// after that, an unreadable request gives an error but leaves the session open.
HttpReply DemoCore::function_call(const VariantMount& mount, std::string_view kind,
                                  std::string_view session, std::string_view order,
                                  std::string_view body) {
  // Stays locked while the handler runs, so requests are served one at a time and handlers must
  // not call a method that takes this lock again.
  std::lock_guard lock(mutex_);
  const auto id = parse_number(session);
  auto it = id ? sessions_.find(*id) : sessions_.end();
  // A session belongs to the mount that opened it: its number used under another prefix gets the
  // expired page, but the session itself is left in place.
  if (it == sessions_.end() || it->second.prefix != mount.prefix ||
      parse_number(kind) != std::optional<long long>(it->second.session.account_kind)) {
    return page_reply(expired_page_html());
  }
  SessionRecord& record = it->second;
  // Requests take the odd numbers and answers the even ones. At 0 the client must send 1 and the
  // answer carries 2; the next request must then be 3.
  const long long expected = record.session.order + 1;
  const pronote::SessionInformation info = framing_info(record);
  const pronote::SessionKeys keys = pronote::sessionKeys(info, expected == 1);
  bool order_ok = false;
  // A number that cannot be decrypted throws, which leaves order_ok false and counts as a wrong
  // number.
  try {
    order_ok = pronote::decryptAES(order, keys.key, keys.iv) == std::to_string(expected);
  } catch (const std::exception&) {
  }
  if (!order_ok) {
    // `record` refers to the erased entry, so nothing may use it from here on.
    sessions_.erase(it);
    return page_reply(expired_page_html());
  }
  // The number is used: whatever follows, the next request must carry the one after the answer.
  record.session.order = expected + 1;
  // Counted once the order number is right, so requests refused below for their content count
  // towards the limit too.
  ++record.requests;

  const pronote::PropertyNames names =
      pronote::propertyNamesFor(to_pronote(record.session.variant.version));
  json envelope;
  json payload;
  std::string function;
  try {
    envelope = json::parse(body);
    // The body must repeat the session and order number of the URL, the latter compared in its
    // encrypted form. A member of the wrong type makes value() throw and ends in the catch below.
    if (!envelope.is_object() || envelope.value(names.session, -1LL) != *id ||
        envelope.value(names.orderNumber, std::string()) != order ||
        !envelope.contains(names.requestId) || !envelope[names.requestId].is_string() ||
        !envelope.contains(names.secureData)) {
      return erreur_reply("Requete mal formee");
    }
    function = envelope[names.requestId].get<std::string>();
    const json& secure = envelope[names.secureData];
    const bool plain = info.skipEncryption && info.skipCompression;
    // Encrypted or compressed data travels as a string, and data with neither as bare JSON. The
    // comparison refuses both mismatches: a string on a plain mount and bare JSON on any other.
    if (secure.is_string() == plain) return erreur_reply("Requete mal formee");
    payload = pronote::decodeRequestPayload(info, secure, expected == 1);
  } catch (const std::exception&) {
    return erreur_reply("Requete illisible");
  }
  // A payload that is not an object would make value() throw below, outside any try block.
  if (!payload.is_object()) payload = json::object();

  // The limit applies only once signed in, but earlier requests count as well: with a limit of 6,
  // the seventh request of the session gets the expired page.
  if (record.login.account != nullptr && record.session.authenticated &&
      record.login.account->fault == AccountFault::ExpiresSoon &&
      record.requests > kExpiringSessionRequests) {
    sessions_.erase(it);
    return page_reply(expired_page_html());
  }

  // FonctionParametres carries its arguments under both names, whatever the version.
  json data = payload.value(names.data, json());
  if (data.is_null() && function == "FonctionParametres") data = payload.value("data", json());
  if (data.is_null()) data = json::object();
  // Replaced on each request, with an empty object when there is none, so a handler never sees the
  // signature of an earlier call.
  record.session.signature = payload.value(names.signature, json::object());

  Answer answer;
  try {
    answer = dispatch(record, function, data);
  } catch (const ServerError& error) {
    // A refusal by the application is a normal encoded answer with the message in its signature,
    // so the numbering goes on. Other exceptions give the plain error reply.
    return encode_answer(record, function,
                         {{names.signature, {{"Erreur", true}, {"MessageErreur", error.what()}}}});
  } catch (const std::exception& error) {
    return erreur_reply(std::string("Erreur du serveur : ") + error.what());
  }
  // A whole page replaces the envelope, so an answer of this kind carries no order number.
  if (answer.raw_page) return page_reply(*answer.raw_page);
  HttpReply reply = encode_answer(record, function, {{names.data, answer.data}});
  // The authentication answer still travels under the old key; the new one applies afterwards.
  if (answer.switch_key) record.session.aes_key = record.login.new_key;
  return reply;
}

// Uses the order number and key held in the record at this moment. It must therefore run after
// function_call has moved the number on and before it installs a new key.
HttpReply DemoCore::encode_answer(SessionRecord& record, const std::string& function,
                                  const json& payload) {
  const pronote::SessionInformation info = framing_info(record);
  const pronote::PropertyNames names =
      pronote::propertyNamesFor(to_pronote(record.session.variant.version));
  json envelope = json::object();
  envelope[names.session] = record.session.id;
  envelope[names.orderNumber] = pronote::orderNumberFor(info, record.session.order);
  envelope[names.requestId] = function;
  envelope[names.secureData] = pronote::encodeResponsePayload(info, payload);
  return json_reply(envelope);
}

// The four functions tested first make up the sign-in and are open to anyone with a session;
// everything after the check needs an authenticated one. Functions not handled here are looked up
// in the registry.
DemoCore::Answer DemoCore::dispatch(SessionRecord& record, const std::string& function,
                                    const json& data) {
  ServerSession& session = record.session;
  if (function == "FonctionParametres") return instance_parameters(record, data);
  if (function == "Identification") return identification(record, data);
  if (function == "Authentification") return authentication(record, data);
  if (function == "SecurisationCompteDoubleAuth") return double_authentication(record, data);
  if (!session.authenticated) throw ServerError("Acces refuse : authentification requise");
  if (function == "ParametresUtilisateur") return user_parameters(record, data);
  // Before version 2024.3.9, Presence is accepted even without a handler. From that version on it
  // is treated like any other name and fails if none is registered.
  const bool older = !version_at_least(session.variant.version, {2024, 3, 9});
  if (function == "Navigation" || (older && function == "Presence")) {
    if (function == "Navigation" && data.contains("onglet")) {
      // The current tab is remembered in the session state before the handler runs, so the handler
      // already sees the new value.
      session.state["onglet"] = data["onglet"];
    }
    // The school may want to know about tab changes; presence needs nothing more.
    if (const Handler* handler = registry_.find(function)) return Answer{(*handler)(session, data)};
    // An empty answer is enough when no handler is registered; for other functions that is an
    // error.
    return Answer{};
  }
  const Handler* handler = registry_.find(function);
  if (handler == nullptr) throw ServerError("Fonction inconnue : " + function);
  return Answer{(*handler)(session, data)};
}

HttpReply DemoCore::ent_login_form(const QueryParams& query) {
  auto it = query.find("service");
  return page_reply(ent_login_page_html(it == query.end() ? std::string() : it->second, false));
}

// Checks the credentials and the return address, then issues a ticket and redirects with it. A
// wrong password and a foreign address give the same 401 form, which keeps the service so that the
// teacher can try again.
HttpReply DemoCore::ent_login_submit(const QueryParams& form, const std::string& origin) {
  const auto field = [&](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string service = field("service");
  const DemoAccount* account = find_ent_account(field("username"), field("password"));
  // Only the demo establishment's own teacher page may receive a ticket.
  const bool service_ok = service.rfind(origin + "/ent/pronote/", 0) == 0;
  if (account == nullptr || !service_ok) {
    HttpReply reply = page_reply(ent_login_page_html(service, true));
    reply.status = 401;
    return reply;
  }
  // Taken only now because the checks above read nothing but the form and the fixed account table;
  // remember_ent relies on the caller holding it.
  std::lock_guard lock(mutex_);
  return ticket_redirect(service, remember_ent(ent_tickets_, "ST-", account));
}

// Stores a ticket for the account and returns its key. Expired tickets go first, so a live one is
// pushed out only when the table is really full.
std::string DemoCore::remember_ent(std::map<std::string, EntTicket>& table, const char* prefix,
                                   const DemoAccount* account) {
  const auto issued = now();
  forget_stale(table, issued);
  while (table.size() >= kMaxEntTickets) {
    auto oldest = table.begin();
    // Keys are random, so their order in the map says nothing about age and the issue times have
    // to be compared.
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (it->second.issued < oldest->second.issued) oldest = it;
    }
    table.erase(oldest);
  }
  // Sixteen random bytes give 32 hexadecimal digits after the prefix.
  std::string key = prefix + pronote::toHex(pronote::randomBytes(16));
  table[key] = EntTicket{account, issued};
  return key;
}

HttpReply DemoCore::ticket_redirect(const std::string& service, const std::string& ticket) {
  HttpReply redirect{302, "text/html; charset=utf-8", "", {}};
  // A service address that already has a query is extended with "&", otherwise "?" starts one:
  // "professeur.html" becomes "professeur.html?identifiant=ST-...".
  redirect.location = service + (service.find('?') == std::string::npos ? "?" : "&") +
                      "identifiant=" + url_encode(ticket);
  return redirect;
}

// The caller must hold the mutex. A ticket exactly five minutes old is still kept; only older ones
// go.
void DemoCore::forget_stale(std::map<std::string, EntTicket>& table,
                            std::chrono::steady_clock::time_point now) {
  std::erase_if(table,
                [&](const auto& entry) { return now - entry.second.issued > kEntTicketLifetime; });
}

std::size_t DemoCore::pending_ent_tickets() {
  std::lock_guard lock(mutex_);
  // Expired tickets leave the table only when something cleans it, so this comes first to keep
  // them out of the count.
  forget_stale(ent_tickets_, now());
  return ent_tickets_.size();
}

// The clock from the options, when set, lets ticket ages be controlled without waiting; otherwise
// the steady clock is used, which system time changes do not affect.
std::chrono::steady_clock::time_point DemoCore::now() const {
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

// The file reference is encrypted with the session's current key and IV, so the link stops working
// once either changes or the session is gone. Dumping the identifier through json adds the quotes
// and escapes it needs.
std::string external_file_link(const ServerSession& session, const std::string& file_id,
                               const std::string& name) {
  // {N, Actif}, in the order the client writes its own links.
  const std::string plain = R"({"N":)" + json(file_id).dump() + R"(,"Actif":true})";
  return "FichiersExternes/" + pronote::encryptAES(plain, session.aes_key, session.aes_iv) + "/" +
         name + "?Session=" + std::to_string(session.id);
}

HttpReply DemoCore::external_file(const VariantMount& mount, std::string_view key,
                                  std::string_view name, const QueryParams& query) {
  // The same 404 answers every refusal below, whether the session, the link or the file is at
  // fault.
  const HttpReply missing{404, "text/html; charset=utf-8", unavailable_page_html(), {}};
  auto session_param = query.find("Session");
  std::lock_guard lock(mutex_);
  const auto id = session_param == query.end() ? std::nullopt : parse_number(session_param->second);
  auto it = id ? sessions_.find(*id) : sessions_.end();
  // The session must exist, belong to this mount and be signed in, and a file provider must be
  // registered; the provider is called further down without another test.
  if (it == sessions_.end() || it->second.prefix != mount.prefix ||
      !it->second.session.authenticated || !registry_.files()) {
    return missing;
  }
  const ServerSession& session = it->second.session;
  // Only this session's key opens its links: anything else does not decrypt to a file reference.
  std::string file_id;
  try {
    const json reference = json::parse(pronote::decryptAES(key, session.aes_key, session.aes_iv));
    // A reference without "Actif", or with it false, is refused; one of another type throws and
    // ends in the same reply.
    if (!reference.is_object() || !reference.value("Actif", false)) return missing;
    file_id = reference.at("N").get<std::string>();
  } catch (const std::exception&) {
    return missing;
  }
  // The provider receives the session, the decrypted identifier and the name from the URL, and
  // runs with the lock held. It answers none when it has no such file.
  const std::optional<ExternalFile> file = registry_.files()(session, file_id, std::string(name));
  if (!file) return missing;
  return HttpReply{200, file->content_type, file->body, {}};
}

}  // namespace brivel::demo
