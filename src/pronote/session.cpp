#include "pronote/session.hpp"

#include <charconv>
#include <stdexcept>

#include "host/log.hpp"
#include "pronote/framing.hpp"
#include "pronote/operations_json.hpp"
#include "pronote/presence.hpp"

namespace brivel::pronote {

ConfigurationError::ConfigurationError(std::string_view name)
    : PronoteError("Le réglage \"" + std::string(name) +
                   "\" n'est pas renseigné. Le service informatique de l'établissement peut le "
                   "fournir dans le fichier config.json commun à tous les enseignants "
                   "(/etc/xdg/com.brivel.app/config.json) ou dans celui de l'utilisateur."),
      setting(name) {}

const std::string& requireConstant(const std::string& value, std::string_view settingName) {
  if (value.empty()) throw ConfigurationError(settingName);
  return value;
}

std::string Version::text() const {
  return std::to_string(year) + "." + std::to_string(release) + "." + std::to_string(build);
}

Version parseVersion(std::string_view text) {
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3 && !text.empty(); ++i) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

PropertyNames propertyNamesFor(const Version& version) {
  if (version >= Version{2025, 1, 3}) {
    return {"session", "no", "id", "dataSec", "data", "Signature"};
  }
  if (version >= Version{2024, 3, 9}) {
    return {"session", "numeroOrdre", "nom", "donneesSec", "data", "Signature"};
  }
  return {"session", "numeroOrdre", "nom", "donneesSec", "donnees", "_Signature_"};
}

PropertyNames propertyNames(const SessionHandle& session) {
  return propertyNamesFor(session.instance.version);
}

SessionHandle::~SessionHandle() {
  clearPresenceInterval(*this);
}

std::shared_ptr<SessionHandle> createSessionHandle(asio::any_io_executor executor,
                                                   net::Fetcher fetcher) {
  auto session = std::make_shared<SessionHandle>();
  session->executor = std::move(executor);
  session->fetcher = std::move(fetcher);
  return session;
}

namespace {

// One numbered exchange: runs inside the session's queue, so `order` follows queue order. The
// function name and payload belong to the queued job, which outlives the exchange: taking them by
// reference spares a copy of the whole payload tree per request.
asio::awaitable<json> exchange(SessionHandle& session, const std::string& function,
                               const json& payload) {
  SessionInformation& info = session.information;
  PropertyNames names = propertyNames(session);
  info.order += 1;
  bool first = info.order == 1;
  std::string orderNumber = orderNumberFor(info, info.order);

  net::FetchRequest request;
  request.url = functionAddress(info, orderNumber);
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"},
                     {"User-Agent", std::string(kMobileUserAgent)}};
  request.content = encodeRequestEnvelope(names, info.id, orderNumber, function,
                                          encodeRequestPayload(info, payload, first));
  // A failed exchange leaves the counter one step on; an answer, decodable or not, two.
  net::FetchResponse response = co_await session.fetcher(std::move(request));
  info.order += 1;
  try {
    co_return decodePronoteResponse(info, names, response.content);
  } catch (const PronoteError&) {
    throw;
  } catch (const std::exception&) {
    // Not JSON, not decryptable, not inflatable, or missing its payload: the parser's own text
    // means nothing to a teacher, the function's name helps whoever reads the report.
    throw UnexpectedAnswerError(function);
  }
}

}  // namespace

asio::awaitable<json> send(SessionHandle& session, std::string function, json payload) {
  // A named job: GCC 12 destroys a lambda converted to std::function inside a co_await
  // expression twice.
  RequestQueue::Job job = [&session, function = std::move(function),
                           payload = std::move(payload)]() {
    return exchange(session, function, payload);
  };
  co_return co_await session.queue.push(std::move(job));
}

}  // namespace brivel::pronote

namespace brivel::pronote {

asio::awaitable<void> navigateToTab(SessionHandle& session, TabLocation tab) {
  PropertyNames names = propertyNames(session);
  json payload = json::object();
  payload[names.data] = {{"onglet", tabNumber(tab)},
                         {"ongletPrec", tabNumber(TabLocation::Timetable)}};
  payload[names.signature] = {{"onglet", tabNumber(tab)}};
  try {
    co_await send(session, "Navigation", std::move(payload));
  } catch (const std::exception&) {
    // The server does not need the announcement to serve the page; go on without it.
  }
}

Attachment decodeAttachment(const json& item, const SessionHandle& session, const json& extra) {
  Attachment a;
  a.name = ops::text(item, "L");
  // Without a kind the item is taken for a file, the kind attachments have unless they are links.
  a.kind = static_cast<int>(ops::integer(item, "G", 1));
  a.id = ops::text(item, "N");
  if (!ops::has(item, "G") || !ops::has(item, "N"))
    host::log_warning("[Pronote] attachment without kind or identifier, read with defaults");
  if (a.kind == 0) {
    auto url = item.find("url");
    a.url = (url != item.end() && url->is_string()) ? url->get<std::string>() : a.name;
    return a;
  }
  nlohmann::ordered_json linked;
  linked["N"] = a.id;
  linked["Actif"] = true;
  for (const auto& [key, value] : extra.items()) linked[key] = value;
  SessionKeys keys = sessionKeys(session, false);
  std::string h = encryptAES(linked.dump(), keys.key, keys.iv);
  a.url = session.information.url + "/FichiersExternes/" + h + "/" + encodeURIComponent(a.name) +
          "?Session=" + std::to_string(session.information.id);
  return a;
}

}  // namespace brivel::pronote
