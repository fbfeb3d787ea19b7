// A signed-in Pronote session and the records it carries, the envelope key names by version, and
// `send`, the one way operations talk to the instance.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/fetcher.hpp"
#include "pronote/constants.hpp"
#include "pronote/crypto.hpp"
#include "pronote/errors.hpp"
#include "pronote/request_queue.hpp"
#include "pronote/values.hpp"

namespace brivel::pronote {

enum class AccountKind : int { STUDENT = 6, PARENT = 7, TEACHER = 8 };

// Instance version: year, release, build; compared in that order.
struct Version {
  int year = 0;
  int release = 0;
  int build = 0;
  auto operator<=>(const Version&) const = default;
  std::string text() const;  // "2024.3.9"
};
// "2024.3.9" -> {2024, 3, 9}; missing or non-numeric parts read as 0.
Version parseVersion(std::string_view text);
void to_json(nlohmann::json& j, const Version& v);  // [year, release, build]
void from_json(const nlohmann::json& j, Version& v);

// JSON key names of the envelope and of the payload, which changed with the instance version.
struct PropertyNames {
  std::string session;
  std::string orderNumber;
  std::string requestId;
  std::string secureData;
  std::string data;
  std::string signature;
};
PropertyNames propertyNamesFor(const Version& version);

// A file or a link attached to an item. Kind 0 is a link, kind 1 a file.
struct Attachment {
  std::string name;
  int kind = 0;
  std::string id;
  std::string url;
};
void to_json(nlohmann::json& j, const Attachment& a);
void from_json(const nlohmann::json& j, Attachment& a);

struct SessionInformation {
  std::string url;  // instance base address, no trailing "/"
  long long id = 0;
  int accountKind = 0;
  bool demo = false;
  int accessKind = 0;
  bool rsaFromConstants = false;
  std::string rsaModulus;
  std::string rsaExponent;
  Bytes aesIV;   // 16 random bytes drawn when the information is built
  Bytes aesKey;  // empty until authentication, then the session key
  bool skipEncryption = false;
  bool skipCompression = false;
  bool http = false;
  bool poll = false;
  long long order = 0;
  std::optional<std::string> tokenNumber;  // ENT login name
  std::optional<std::string> tokenKey;     // ENT secret
};
// aesIV and aesKey are secrets of the session: they are never serialised.
void to_json(nlohmann::json& j, const SessionInformation& s);

struct Period {
  std::string id;
  int kind = 0;
  std::string name;
  Date startDate{};
  Date endDate{};
};
struct Holiday {
  std::string id;
  std::string name;
  Date startDate{};
  Date endDate{};
};
struct WeekFrequency {
  std::string label;
  int fortnight = 0;  // 1 or 2
};

struct InstanceParameters {
  Version version;
  Date nextBusinessDay{};
  Date firstMonday{};
  Date firstDate{};
  Date lastDate{};
  std::string navigatorIdentifier;
  std::vector<std::string> endings;
  std::vector<Period> periods;
  std::vector<Holiday> holidays;
  std::map<int, WeekFrequency> weekFrequencies;
  int blocksPerDay = 0;
};

struct ResourceTab {
  std::optional<Period> defaultPeriod;
  int location = 0;
  std::vector<Period> periods;
};

struct UserResource {
  std::string id;
  int kind = 0;
  std::string name;
  std::string establishmentName;
  std::optional<std::string> className;
  std::optional<Attachment> profilePicture;
  std::map<int, ResourceTab> tabs;
  bool isDirector = false;
  bool isDelegate = false;
  bool isMemberCA = false;
};

struct Authorizations {
  bool canReadDiscussions = false;
  bool canDiscuss = false;
  bool canDiscussWithStaff = false;
  bool canDiscussWithParents = false;
  bool canDiscussWithStudents = false;
  bool canDiscussWithTeachers = false;
  bool hasAdvancedDiscussionEditor = false;
  std::optional<long long> maxAssignmentFileUploadSize;
  std::vector<int> tabs;
};

struct UserParameters {
  std::string id;
  int kind = 0;
  std::string name;
  std::vector<UserResource> resources;
  Authorizations authorizations;
};

#define BRIVEL_PRONOTE_JSON(Type)                 \
  void to_json(nlohmann::json& j, const Type& v); \
  void from_json(const nlohmann::json& j, Type& v);
BRIVEL_PRONOTE_JSON(Period)
BRIVEL_PRONOTE_JSON(Holiday)
BRIVEL_PRONOTE_JSON(WeekFrequency)
BRIVEL_PRONOTE_JSON(InstanceParameters)
BRIVEL_PRONOTE_JSON(ResourceTab)
BRIVEL_PRONOTE_JSON(UserResource)
BRIVEL_PRONOTE_JSON(Authorizations)
BRIVEL_PRONOTE_JSON(UserParameters)
#undef BRIVEL_PRONOTE_JSON

class PresenceTimer;

// One signed-in Pronote session. Owned through a shared_ptr (the presence pings hold a weak
// reference); all access happens on `executor`.
struct SessionHandle {
  SessionInformation information;
  // Before the instance parameters are known, only `version` is set.
  InstanceParameters instance;
  std::optional<UserParameters> user;
  std::optional<UserResource> userResource;
  RequestQueue queue;
  net::Fetcher fetcher;
  std::shared_ptr<PresenceTimer> presence;
  asio::any_io_executor executor;
  // Where "now" comes from for the dates this session decodes.
  Clock clock = systemNow;

  SessionHandle() = default;
  SessionHandle(const SessionHandle&) = delete;
  SessionHandle& operator=(const SessionHandle&) = delete;
  ~SessionHandle();  // stops the presence pings
};

std::shared_ptr<SessionHandle> createSessionHandle(asio::any_io_executor executor,
                                                   net::Fetcher fetcher);

PropertyNames propertyNames(const SessionHandle& session);

// Key bytes and IV bytes of the session's exchanges: the first request uses no IV bytes (a zero
// IV), everything else the session's aesIV.
struct SessionKeys {
  Bytes key;
  Bytes iv;
};
SessionKeys sessionKeys(const SessionInformation& information, bool firstRequest);
inline SessionKeys sessionKeys(const SessionHandle& session, bool firstRequest) {
  return sessionKeys(session.information, firstRequest);
}

// Sends one function call through the session's queue and returns the decoded payload object;
// the function's result is its member named by propertyNames(session).data. Raises the errors of
// errors.hpp as the answer decides.
asio::awaitable<nlohmann::json> send(SessionHandle& session, std::string function,
                                     nlohmann::json payload);

// Announces a change of tab ("Navigation", coming from the timetable tab) before a page request.
// A failure is ignored: the page request follows anyway.
asio::awaitable<void> navigateToTab(SessionHandle& session, TabLocation tab);

// An attachment from an answer item: kind 0 links to its `url` (or its name when it has none);
// files get an encrypted link under /FichiersExternes/. `extra` adds members to the encrypted
// object of the link.
Attachment decodeAttachment(const nlohmann::json& item, const SessionHandle& session,
                            const nlohmann::json& extra = nlohmann::json::object());

}  // namespace brivel::pronote
