// JSON forms of the session records.
#include "pronote/json_fields.hpp"
#include "pronote/security_handle.hpp"
#include "pronote/session.hpp"

namespace brivel::pronote {

using namespace detail;

// Written as three numbers, in the order from_json reads them by position: 2024.3.9 becomes
// [2024,3,9].
void to_json(json& j, const Version& v) {
  j = json::array({v.year, v.release, v.build});
}
void from_json(const json& j, Version& v) {
  // Text goes through parseVersion, which leaves absent parts at zero, so "2024.3" gives 2024.3.0.
  // An array is read by checked index: fewer than three elements throws, and elements past the
  // third are ignored.
  v = j.is_string() ? parseVersion(j.get<std::string>())
                    : Version{j.at(0).get<int>(), j.at(1).get<int>(), j.at(2).get<int>()};
}

// The link is saved as it stands. For a kind other than 0, decodeAttachment built it from the
// session's address, number and keys, so a record read back still points to the session that
// decoded it.
void to_json(json& j, const Attachment& a) {
  j = json{{"name", a.name}, {"kind", a.kind}, {"id", a.id}, {"url", a.url}};
}
void from_json(const json& j, Attachment& a) {
  getOr(j, "name", a.name);
  getTo(j, "kind", a.kind);
  getTo(j, "id", a.id);
  getOr(j, "url", a.url);
}

// A snapshot of the connection state. The counter in order is raised by exchange before sending
// and again after the answer: from 0, one answered exchange leaves 2, and one whose fetch throws
// leaves 1. JSON taken before a later request therefore holds an outdated counter.
void to_json(json& j, const SessionInformation& s) {
  j = json{{"url", s.url},
           {"id", s.id},
           {"accountKind", s.accountKind},
           {"demo", s.demo},
           {"accessKind", s.accessKind},
           {"rsaFromConstants", s.rsaFromConstants},
           {"rsaModulus", s.rsaModulus},
           {"rsaExponent", s.rsaExponent},
           {"skipEncryption", s.skipEncryption},
           {"skipCompression", s.skipCompression},
           {"http", s.http},
           {"poll", s.poll},
           {"order", s.order}};
}

// The keys here and in from_json below are tied by their text alone. Renaming one needs the same
// change in both, and JSON saved earlier still carries the old key.
void to_json(json& j, const Period& p) {
  j = json{{"id", p.id},
           {"kind", p.kind},
           {"name", p.name},
           {"startDate", p.startDate},
           {"endDate", p.endDate}};
}
void from_json(const json& j, Period& p) {
  getTo(j, "id", p.id);
  getOr(j, "kind", p.kind);
  getTo(j, "name", p.name);
  getTo(j, "startDate", p.startDate);
  getTo(j, "endDate", p.endDate);
}

void to_json(json& j, const Holiday& h) {
  j = json{{"id", h.id}, {"name", h.name}, {"startDate", h.startDate}, {"endDate", h.endDate}};
}
void from_json(const json& j, Holiday& h) {
  getTo(j, "id", h.id);
  getTo(j, "name", h.name);
  getTo(j, "startDate", h.startDate);
  getTo(j, "endDate", h.endDate);
}

void to_json(json& j, const WeekFrequency& w) {
  j = json{{"label", w.label}, {"fortnight", w.fortnight}};
}
void from_json(const json& j, WeekFrequency& w) {
  getTo(j, "label", w.label);
  getTo(j, "fortnight", w.fortnight);
}

// JSON object keys are strings, so the map keyed by number goes through intMapToJson, and
// from_json relies on intMapFromJson to undo it. The two must keep the same form.
void to_json(json& j, const InstanceParameters& p) {
  j = json{{"version", p.version},          {"nextBusinessDay", p.nextBusinessDay},
           {"firstMonday", p.firstMonday},  {"firstDate", p.firstDate},
           {"lastDate", p.lastDate},        {"navigatorIdentifier", p.navigatorIdentifier},
           {"endings", p.endings},          {"periods", p.periods},
           {"holidays", p.holidays},        {"weekFrequencies", intMapToJson(p.weekFrequencies)},
           {"blocksPerDay", p.blocksPerDay}};
}
void from_json(const json& j, InstanceParameters& p) {
  // This value selects the member names of later messages through propertyNamesFor, and the form
  // of the presence ping: 2024.3.8 uses "donnees" where 2024.3.9 uses "data".
  getTo(j, "version", p.version);
  getTo(j, "nextBusinessDay", p.nextBusinessDay);
  getTo(j, "firstMonday", p.firstMonday);
  getTo(j, "firstDate", p.firstDate);
  getTo(j, "lastDate", p.lastDate);
  getOr(j, "navigatorIdentifier", p.navigatorIdentifier);
  getOr(j, "endings", p.endings);
  getOr(j, "periods", p.periods);
  getOr(j, "holidays", p.holidays);
  // Indexing a const json with an absent key is undefined behaviour in nlohmann::json, so the key
  // is tested first. Without it the map keeps what it held before the call.
  if (j.contains("weekFrequencies")) {
    p.weekFrequencies = intMapFromJson<WeekFrequency>(j["weekFrequencies"]);
  }
  getOr(j, "blocksPerDay", p.blocksPerDay);
}

void to_json(json& j, const ResourceTab& t) {
  j = json{{"location", t.location}, {"periods", t.periods}};
  // Has to follow the assignment above: assigning j replaces the whole value and would drop a
  // member put there earlier.
  putOpt(j, "defaultPeriod", t.defaultPeriod);
}
void from_json(const json& j, ResourceTab& t) {
  getOpt(j, "defaultPeriod", t.defaultPeriod);
  getTo(j, "location", t.location);
  getOr(j, "periods", t.periods);
}

void to_json(json& j, const UserResource& r) {
  j = json{{"id", r.id},
           {"kind", r.kind},
           {"name", r.name},
           {"establishmentName", r.establishmentName},
           {"tabs", intMapToJson(r.tabs)},
           {"isDirector", r.isDirector},
           {"isDelegate", r.isDelegate},
           {"isMemberCA", r.isMemberCA}};
  putOpt(j, "className", r.className);
  putOpt(j, "profilePicture", r.profilePicture);
}
void from_json(const json& j, UserResource& r) {
  getTo(j, "id", r.id);
  getTo(j, "kind", r.kind);
  getTo(j, "name", r.name);
  getOr(j, "establishmentName", r.establishmentName);
  getOpt(j, "className", r.className);
  getOpt(j, "profilePicture", r.profilePicture);
  // Guarded like weekFrequencies: without "tabs" the resource keeps the tabs it already had.
  if (j.contains("tabs")) r.tabs = intMapFromJson<ResourceTab>(j["tabs"]);
  getOr(j, "isDirector", r.isDirector);
  getOr(j, "isDelegate", r.isDelegate);
  getOr(j, "isMemberCA", r.isMemberCA);
}

void to_json(json& j, const Authorizations& a) {
  j = json{{"canReadDiscussions", a.canReadDiscussions},
           {"canDiscuss", a.canDiscuss},
           {"canDiscussWithStaff", a.canDiscussWithStaff},
           {"canDiscussWithParents", a.canDiscussWithParents},
           {"canDiscussWithStudents", a.canDiscussWithStudents},
           {"canDiscussWithTeachers", a.canDiscussWithTeachers},
           {"hasAdvancedDiscussionEditor", a.hasAdvancedDiscussionEditor},
           {"tabs", a.tabs}};
  putOpt(j, "maxAssignmentFileUploadSize", a.maxAssignmentFileUploadSize);
}
void from_json(const json& j, Authorizations& a) {
  getOr(j, "canReadDiscussions", a.canReadDiscussions);
  getOr(j, "canDiscuss", a.canDiscuss);
  getOr(j, "canDiscussWithStaff", a.canDiscussWithStaff);
  getOr(j, "canDiscussWithParents", a.canDiscussWithParents);
  getOr(j, "canDiscussWithStudents", a.canDiscussWithStudents);
  getOr(j, "canDiscussWithTeachers", a.canDiscussWithTeachers);
  getOr(j, "hasAdvancedDiscussionEditor", a.hasAdvancedDiscussionEditor);
  getOpt(j, "maxAssignmentFileUploadSize", a.maxAssignmentFileUploadSize);
  getOr(j, "tabs", a.tabs);
}

// The library finds the conversions of nested records by argument-dependent lookup, so an overload
// moved out of its type's namespace would no longer be found here.
void to_json(json& j, const UserParameters& u) {
  j = json{{"id", u.id},
           {"kind", u.kind},
           {"name", u.name},
           {"resources", u.resources},
           {"authorizations", u.authorizations}};
}
void from_json(const json& j, UserParameters& u) {
  getTo(j, "id", u.id);
  getTo(j, "kind", u.kind);
  getTo(j, "name", u.name);
  getOr(j, "resources", u.resources);
  getOr(j, "authorizations", u.authorizations);
}

void to_json(json& j, const PasswordRules& r) {
  j = json{{"maxLength", r.maxLength}, {"minLength", r.minLength}, {"rules", r.rules}};
}
void from_json(const json& j, PasswordRules& r) {
  getOr(j, "maxLength", r.maxLength);
  getOr(j, "minLength", r.minLength);
  getOr(j, "rules", r.rules);
}

// The two server answers are already json and are embedded unchanged. One that was never set is
// null and appears as a null member, not as an absent key.
void to_json(json& j, const SecurityContext& c) {
  j = json{{"authentication", c.authentication},
           {"identity", c.identity},
           {"initialUsername", c.initialUsername}};
}
void from_json(const json& j, SecurityContext& c) {
  getOr(j, "authentication", c.authentication);
  getOr(j, "identity", c.identity);
  getOr(j, "initialUsername", c.initialUsername);
}

// Since context is nested here, the result carries both server answers whole and the initial
// username, and its size follows theirs.
void to_json(json& j, const SecurityHandle& h) {
  j = json{{"availableSecurityModes", h.availableSecurityModes},
           {"shouldCustomPassword", h.shouldCustomPassword},
           {"shouldCustomDoubleAuth", h.shouldCustomDoubleAuth},
           {"shouldEnterPIN", h.shouldEnterPIN},
           {"shouldEnterSource", h.shouldEnterSource},
           {"context", h.context}};
  putOpt(j, "defaultSecurityMode", h.defaultSecurityMode);
  putOpt(j, "passwordRules", h.passwordRules);
}
// Fields are filled in one at a time, so if a later conversion throws, h is left partly changed.
// Read into a fresh object when the old value still matters.
void from_json(const json& j, SecurityHandle& h) {
  getOr(j, "availableSecurityModes", h.availableSecurityModes);
  getOpt(j, "defaultSecurityMode", h.defaultSecurityMode);
  getOpt(j, "passwordRules", h.passwordRules);
  getOr(j, "shouldCustomPassword", h.shouldCustomPassword);
  getOr(j, "shouldCustomDoubleAuth", h.shouldCustomDoubleAuth);
  getOr(j, "shouldEnterPIN", h.shouldEnterPIN);
  getOr(j, "shouldEnterSource", h.shouldEnterSource);
  getOr(j, "context", h.context);
}

}  // namespace brivel::pronote
