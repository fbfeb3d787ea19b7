/*
 * Takes a client from an instance's address to its school parameters: it cleans the address, reads
 * the public description, loads the page that carries the session, then sends FonctionParametres.
 * The coroutines stay thin: they build a request, await the answer and hand it to plain decoders
 * that need no network. The page's version mark must be read before its start object is turned
 * into a session, because the version decides which encryption and compression flags apply. The
 * session's IV and RSA key then feed the Uuid argument of the parameters request. Loosely read
 * fields fall back to defaults, while required ones throw.
 */
#include "pronote/info.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

#include "pronote/framing.hpp"
#include "pronote/json_fields.hpp"

namespace brivel::pronote {

using json = nlohmann::json;

std::string cleanURL(std::string_view address) {
  std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
    throw std::invalid_argument("Invalid address: " + std::string(address));
  }
  std::string scheme(address.substr(0, schemeEnd));
  std::string_view rest = address.substr(schemeEnd + 3);
  // The query and fragment go first, so that a "/" inside them cannot be taken for the start of
  // the path. With neither present, find_first_of gives npos and the whole text is kept.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::size_t slash = rest.find('/');
  std::string host(rest.substr(0, slash));
  // A bare host gets the path "/", so the rfind below always finds a slash.
  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (host.empty()) throw std::invalid_argument("Invalid address: " + std::string(address));
  auto lower = [](std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  std::size_t lastSlash = path.rfind('/');
  // The slash before the page name is kept here and dropped below: "/pronote/eleve.html" becomes
  // "/pronote/", then "/pronote". Only the last segment is tested.
  if (path.substr(lastSlash + 1).find(".html") != std::string::npos) path.erase(lastSlash + 1);
  // The path keeps its case; only the scheme and host are case-insensitive.
  std::string out = lower(scheme) + "://" + lower(host) + path;
  // Callers append "/" and a page name themselves, so a slash left here would be doubled.
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

namespace {

// Dates in the instance description: ISO 8601, a day, or a time (UTC with "Z", brought to the
// school's wall clock; else already on it).
std::optional<Date> readDescriptionDate(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  static const std::regex form(
      R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?(Z)?)?)");
  std::smatch m;
  if (!std::regex_match(s, m, form)) return std::nullopt;
  // A group that took no part in the match counts as 0, so "10:30" without seconds reads as
  // 10:30:00.
  auto n = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
  if (!m[4].matched) return localDate(n(1), n(2), n(3));
  if (m[7].matched) {
    // The digits are first built as if they were wall-clock time, only to get their count since
    // the epoch. That count is then reread as a UTC instant, which wallClockOf converts. The cast
    // is needed because the two clocks' durations may differ.
    auto utc = localDate(n(1), n(2), n(3), n(4), n(5), n(6)).time_since_epoch();
    return wallClockOf(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(utc)));
  }
  return localDate(n(1), n(2), n(3), n(4), n(5), n(6));
}

// A member of the wrong type counts as absent, so a number or null here also yields the fallback.
std::string textOr(const json& j, const char* key, std::string fallback = {}) {
  auto it = j.find(key);
  return (it != j.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

bool boolOr(const json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return (it != j.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

// Accepts both 12 and "12", as the start object may quote its numbers. Text that does not begin
// with a number throws std::invalid_argument, and one too large for long long throws
// std::out_of_range.
long long integerOf(const json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_string()) return std::stoll(value.get<std::string>());
  throw std::invalid_argument("Expected an integer, got " + value.dump());
}

// The member is required: at() throws when the key is missing, and get() throws when the value is
// not a string.
Date dateMember(const json& item, const char* key, const Clock& clock) {
  return decodePronoteDate(valueOf(item.at(key)).get<std::string>(), clock);
}

}  // namespace

// Fields missing from an object are tolerated, but a body that is not a JSON object throws, since
// value() accepts objects only.
InstanceInformation decodeInstanceInformation(const json& body) {
  InstanceInformation info;
  info.name = textOr(body, "nomEtab");
  info.version = body.value("version", json());
  if (body.contains("date")) info.date = readDescriptionDate(body["date"]);
  if (body.contains("espaces") && body["espaces"].is_array()) {
    for (const json& space : body["espaces"]) {
      info.accounts.push_back({textOr(space, "nom"), textOr(space, "URL")});
    }
  }
  // The CAS fields are filled only when "actif" is true. Once it is, they are set even if the
  // server omits them, and then hold empty text rather than nothing.
  const json cas = body.value("CAS", json::object());
  if (cas.is_object() && boolOr(cas, "actif", false)) {
    info.casURL = textOr(cas, "casURL");
    info.casToken = textOr(cas, "jetonCAS");
  }
  return info;
}

// The parameters are taken by value so that the coroutine frame owns them while it is suspended on
// the fetch.
asio::awaitable<InstanceInformation> instance(std::string address, net::Fetcher fetcher,
                                              ServiceConstants constants) {
  net::FetchRequest request;
  request.url = cleanURL(address) +
                "/infoMobileApp.json?id=" + requireConstant(constants.mobileAppId, "mobile_app_id");
  net::FetchResponse response = co_await fetcher(std::move(request));
  co_return decodeInstanceInformation(json::parse(response.content));
}

// Kind 8 with mobile set and one parameter gives "{base}/mobile.professeur.html?name=value". A
// kind other than 6, 7 or 8 throws before any address is built.
std::string sessionPageAddress(const SessionInformationOptions& options) {
  std::string page;
  switch (options.kind) {
    case 6:
      page = "eleve";
      break;
    case 7:
      page = "parent";
      break;
    case 8:
      page = "professeur";
      break;
    default:
      throw UnreachableError("sessionInformation");
  }
  std::string address = options.base + "/" + (options.mobile ? "mobile." : "") + page + ".html";
  for (std::size_t i = 0; i < options.params.size(); ++i) {
    // Names and values are encoded separately, so a "&" or "=" inside one cannot split the query.
    address += (i == 0 ? "?" : "&") + encodeURIComponent(options.params[i].first) + "=" +
               encodeURIComponent(options.params[i].second);
  }
  return address;
}

// Takes the first mark in the page: ">PRONOTE 2025.1.3" gives {2025, 1, 3}. The match refers to
// the page's own characters, so the text must stay alive while the numbers are read.
std::optional<Version> pageVersion(std::string_view page) {
  static const std::regex mark(R"(>PRONOTE (\d+)\.(\d+)\.(\d+))");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(page.begin(), page.end(), m, mark)) return std::nullopt;
  return Version{std::stoi(m[1].str()), std::stoi(m[2].str()), std::stoi(m[3].str())};
}

// Turns the argument of the page's Start(...) call, a JavaScript literal, into strict JSON. For
// example "Start({h:'12',a:3})}catch" yields {"h": "12", "a": 3}.
json pageStartObject(std::string_view page) {
  std::string compact;
  compact.reserve(page.size());
  for (char c : page) {
    // Dropping spaces and line breaks lets the two fixed markers match however the script is laid
    // out. Spaces inside quoted values go too.
    if (c != ' ' && c != '\n') compact.push_back(c);
  }
  std::size_t start = compact.find("Start(");
  // The end marker is searched from the start marker on, so an earlier ")}catch" in the page is
  // ignored.
  std::size_t end = start == std::string::npos ? start : compact.find(")}catch", start);
  if (start == std::string::npos || end == std::string::npos) {
    throw std::runtime_error("The page holds no start object");
  }
  // 6 is the length of "Start(", so the cut holds only the argument itself.
  std::string object = compact.substr(start + 6, end - start - 6);
  // Keys may come bare or in either kind of quote; all end up in double quotes. Single quotes left
  // around values are replaced afterwards.
  static const std::regex key(R"(['"]?(\w+)['"]?:)");
  object = std::regex_replace(object, key, "\"$1\": ");
  std::replace(object.begin(), object.end(), '\'', '"');
  return json::parse(object);
}

// Only "h" is required; the other members have defaults. The start object must come from the same
// page as the version, since the version decides which flags are looked up.
SessionInformation buildSessionInformation(const json& start, std::string url,
                                           const Version& version,
                                           const ServiceConstants& constants) {
  SessionInformation s;
  s.url = std::move(url);
  s.id = integerOf(start.at("h"));
  s.accountKind = start.contains("a") ? static_cast<int>(integerOf(start["a"])) : 0;
  s.demo = boolOr(start, "d", false);
  s.accessKind = start.contains("g") ? static_cast<int>(integerOf(start["g"])) : 0;
  // True only when the page gives neither half of the key. If it gives just one, the other half
  // still comes from the constants but the flag is false, and clientIvField chooses its format by
  // this flag.
  s.rsaFromConstants = !start.contains("MR") && !start.contains("ER");
  s.rsaModulus = textOr(start, "MR", constants.rsaModulus);
  s.rsaExponent = textOr(start, "ER", constants.rsaExponent);
  // Drawn afresh for each session built; clientIvField later passes this same value to the server.
  s.aesIV = randomBytes(16);
  // From 2025.1.3 the flags say that a feature is on, before that they say that it is skipped, so
  // a missing flag means opposite things. Without "CrA" a 2025.1.3 page skips encryption; without
  // "sCrA" an older page does not.
  if (version >= Version{2025, 1, 3}) {
    s.skipEncryption = !boolOr(start, "CrA", false);
    s.skipCompression = !boolOr(start, "CoA", false);
  } else {
    s.skipEncryption = boolOr(start, "sCrA", false);
    s.skipCompression = boolOr(start, "sCoA", false);
  }
  s.http = boolOr(start, "http", false);
  s.poll = boolOr(start, "poll", false);
  // Kept as text whichever way the page writes it: the number 12 and the string "12" both give
  // "12". dump() alone would leave quotes around a string.
  if (start.contains("e"))
    s.tokenNumber = start["e"].is_string() ? start["e"].get<std::string>() : start["e"].dump();
  if (start.contains("f"))
    s.tokenKey = start["f"].is_string() ? start["f"].get<std::string>() : start["f"].dump();
  return s;
}

asio::awaitable<PageSession> sessionInformation(SessionInformationOptions options,
                                                net::Fetcher fetcher) {
  net::FetchRequest request;
  request.url = sessionPageAddress(options);
  request.redirect = "manual";
  std::string cookie;
  // Joins the cookies into one header value, as in "a=1; b=2"; no cookies gives an empty value.
  for (const std::string& c : options.cookies) cookie += (cookie.empty() ? "" : "; ") + c;
  request.headers = {{"Cookie", cookie},
                     {"User-Agent", options.userAgent.value_or(std::string(kMobileUserAgent))}};
  net::FetchResponse response = co_await fetcher(std::move(request));
  const std::string& page = response.content;

  std::optional<Version> version = pageVersion(page);
  if (!version) throw PageUnavailableError();
  json start;
  try {
    start = pageStartObject(page);
  } catch (const std::exception&) {
    // These texts are searched only after the start object has failed to parse, so a readable page
    // that happens to contain one is still accepted.
    auto has = [&](std::string_view s) { return page.find(s) != std::string::npos; };
    if (has("Votre adresse IP est provisoirement suspendue")) throw SuspendedIPError();
    if (has("Le site n'est pas disponible")) throw PageUnavailableError();
    // The escapes spell "é" in UTF-8, so the match does not depend on the source file's encoding.
    if (has("Le site est momentan\xc3\xa9ment indisponible")) throw BusyPageError();
    throw PageUnavailableError();
  }
  // Built outside the try block, so a start object that parses but lacks "h" raises its own error
  // rather than a page error.
  co_return PageSession{buildSessionInformation(start, options.base, *version, options.constants),
                        *version};
}

PageSession sessionInformationFromHTML(std::string_view page, std::string_view address,
                                       const ServiceConstants& constants) {
  std::optional<Version> version = pageVersion(page);
  if (!version) throw PageUnavailableError();
  return PageSession{
      buildSessionInformation(pageStartObject(page), std::string(address), *version, constants),
      *version};
}

// Three forms are possible. With the key from the constants and no http flag, the IV is only
// Base64 text. With a key from the page, it is RSA-encrypted and sent as one unbroken line. With
// the constants' key and the http flag, it is encrypted and broken into lines.
std::string clientIvField(const SessionInformation& information) {
  if (information.rsaFromConstants && !information.http) return base64Encode(information.aesIV);
  Bytes cipher =
      rsaEncryptPKCS1(information.aesIV, requireConstant(information.rsaModulus, "rsa_modulus_hex"),
                      requireConstant(information.rsaExponent, "rsa_exponent_hex"));
  std::string text = base64Encode(cipher);
  if (!information.rsaFromConstants) return text;
  std::string lines;
  // Puts CRLF between lines of 64 characters and none after the last. A 128-byte cipher gives 172
  // characters, hence lines of 64, 64 and 44.
  for (std::size_t i = 0; i < text.size(); i += 64) {
    if (i > 0) lines += "\r\n";
    lines += text.substr(i, 64);
  }
  return lines;
}

InstanceParameters decodeInstanceParameters(const json& data,
                                            const std::optional<std::string>& navigatorIdentifier,
                                            const Clock& clock) {
  InstanceParameters p;
  auto general = data.find("General");
  // Without a "General" object the version is looked up at the top level, the calendar dates all
  // become the current time, and the lists stay empty.
  if (general == data.end() || !general->is_object()) {
    p.version = parseVersion(textOr(data, "versionPN", "0.0.0"));
    Date now = clock();
    p.nextBusinessDay = p.firstMonday = p.firstDate = p.lastDate = now;
    p.navigatorIdentifier = textOr(data, "identifiantNav");
  } else {
    const json& g = *general;
    // The fallback "0.0.0" marks a missing version, which instanceParameters replaces with the
    // page's.
    p.version = parseVersion(textOr(g, "versionPN", "0.0.0"));
    auto date = [&](const char* key) { return dateMember(g, key, clock); };
    p.nextBusinessDay = date("JourOuvre");
    p.firstMonday = date("PremierLundi");
    p.firstDate = date("PremiereDate");
    p.lastDate = date("DerniereDate");
    p.navigatorIdentifier = textOr(data, "identifiantNav");
    if (g.contains("ListeHeuresFin")) {
      for (const json& item : valueOf(g["ListeHeuresFin"])) {
        p.endings.push_back(item.at("L").get<std::string>());
      }
    }
    if (g.contains("ListePeriodes")) {
      // This list is iterated bare, while the endings and holidays go through valueOf first.
      for (const json& item : g["ListePeriodes"]) {
        p.periods.push_back(Period{
            item.at("N").get<std::string>(), item.value("G", 0), item.at("L").get<std::string>(),
            dateMember(item, "dateDebut", clock), dateMember(item, "dateFin", clock)});
      }
    }
    if (g.contains("listeJoursFeries")) {
      for (const json& item : valueOf(g["listeJoursFeries"])) {
        p.holidays.push_back(
            Holiday{item.at("N").get<std::string>(), item.at("L").get<std::string>(),
                    dateMember(item, "dateDebut", clock), dateMember(item, "dateFin", clock)});
      }
    }
    if (g.contains("DomainesFrequences") && g.contains("LibellesFrequences")) {
      const json& domains = g["DomainesFrequences"];
      const json& labels = g["LibellesFrequences"];
      // Index 0 is not read; the frequencies are entries 1 and 2, and the index is stored with the
      // label. A missing label becomes empty text, but a missing domain ends the loop.
      for (int i = 1; i <= 2; ++i) {
        if (!domains.is_array() || domains.size() <= static_cast<std::size_t>(i)) break;
        std::string label = labels.is_array() && labels.size() > static_cast<std::size_t>(i) &&
                                    labels[i].is_string()
                                ? labels[i].get<std::string>()
                                : std::string();
        for (int week : parseRange(valueOf(domains[i]).get<std::string>())) {
          // A week listed in both domains keeps the second frequency, as the later assignment
          // overwrites the first.
          p.weekFrequencies[week] = WeekFrequency{label, i};
        }
      }
    }
    p.blocksPerDay = g.value("PlacesParJour", 0);
  }
  // The caller's identifier only fills a gap; one given by the server wins.
  if (navigatorIdentifier && p.navigatorIdentifier.empty()) {
    p.navigatorIdentifier = *navigatorIdentifier;
  }
  return p;
}

// The session is held by reference across the suspension, so the caller must keep it alive until
// the coroutine finishes.
asio::awaitable<InstanceParameters> instanceParameters(
    SessionHandle& session, std::optional<std::string> navigatorIdentifier) {
  json arguments = json::object();
  arguments["identifiantNav"] = navigatorIdentifier ? json(*navigatorIdentifier) : json();
  arguments["Uuid"] = clientIvField(session.information);
  // The same object under both keys, whatever the version: the server reads one or the other.
  json payload = json::object();
  payload["data"] = arguments;
  payload["donnees"] = arguments;
  json answer = co_await send(session, "FonctionParametres", std::move(payload));
  // The answer may use either key; at() throws when it has neither.
  const json& data = answer.contains("data") ? answer["data"] : answer.at("donnees");
  InstanceParameters decoded = decodeInstanceParameters(data, navigatorIdentifier, session.clock);
  // An answer without a version must not downgrade the key names the page's version chose.
  if (decoded.version == Version{}) decoded.version = session.instance.version;
  co_return decoded;
}

// Writes the client's own form, not the server's: what arrived as "nomEtab" and "URL" leaves as
// "name" and "path". Only from_json below reads it back.
void to_json(json& j, const InstanceInformation& i) {
  j = json{{"name", i.name}, {"version", i.version}};
  detail::putOpt(j, "date", i.date);
  json accounts = json::array();
  for (const auto& a : i.accounts) accounts.push_back({{"name", a.name}, {"path", a.path}});
  j["accounts"] = accounts;
  detail::putOpt(j, "casURL", i.casURL);
  detail::putOpt(j, "casToken", i.casToken);
}

void from_json(const json& j, InstanceInformation& i) {
  detail::getOr(j, "name", i.name);
  i.version = j.value("version", json());
  detail::getOpt(j, "date", i.date);
  // Clears what a reused object may hold, since the loop only appends.
  i.accounts.clear();
  for (const json& a : j.value("accounts", json::array())) {
    i.accounts.push_back({a.value("name", ""), a.value("path", "")});
  }
  detail::getOpt(j, "casURL", i.casURL);
  detail::getOpt(j, "casToken", i.casToken);
}

void to_json(json& j, const PageSession& p) {
  j = json{{"information", p.information}, {"version", p.version}};
}

}  // namespace brivel::pronote
