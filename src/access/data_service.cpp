// Classes, services, students, periods, grades and report cards, with the caches that spare
// Pronote the same list requests over and over.
#include "access/data_service.hpp"

#include "access/lookups.hpp"
#include "access/screen_serialize.hpp"
#include "host/log.hpp"
#include "net/raw_fetch.hpp"
#include "pronote/errors.hpp"
#include "pronote/classes.hpp"
#include "pronote/gradebook.hpp"
#include "pronote/grades.hpp"
#include "pronote/timetable.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;
using pronote::EntityRef;

std::vector<EntityRef> refsOf(const std::vector<pronote::ClassListItem>& items) {
  std::vector<EntityRef> out;
  for (const auto& c : items) out.push_back(EntityRef{c.id, c.kind, c.name});
  return out;
}

// A reference without a name or kind still gives a complete entry, with "" and 1 in their place.
json teacherClassesJson(const std::vector<EntityRef>& classes) {
  json out = json::array();
  for (const auto& c : classes)
    out.push_back({{"id", c.id}, {"name", c.label.value_or("")}, {"kind", c.kind.value_or(1)}});
  return out;
}

// A failure that says nothing about the list itself: the session ended, the network or the
// server is unavailable for now. Remembering an empty list for it would make every later lookup
// answer "introuvable" until the next sign-in.
bool isSessionOrNetworkFailure(const std::exception& e) {
  // Casting the address gives null on a mismatch instead of throwing, so the types can be tried in
  // turn. A type missing here is treated as a refusal, and its empty result may be cached.
  return dynamic_cast<const net::FetchError*>(&e) ||
         dynamic_cast<const pronote::SessionExpiredError*>(&e) ||
         dynamic_cast<const pronote::SuspendedIPError*>(&e) ||
         dynamic_cast<const pronote::RateLimitedError*>(&e) ||
         dynamic_cast<const pronote::BusyPageError*>(&e);
}

// Logs a refusal and lets the caller carry on; rethrows session and network failures.
void refusalOnly(const std::exception& e, const char* what) {
  // The bare throw passes on the exception being handled, with its real type. It works only while
  // a catch block is active, so call this function from nowhere else.
  if (isSessionOrNetworkFailure(e)) throw;
  host::log_warning(std::string(what) + e.what());
}

}  // namespace

// An empty name counts as no name, and the choice is then left to resolvePeriod with the current
// time. If it finds nothing, callers get a default Period instead of an error.
pronote::Period DataService::resolvePeriodOrEmpty(const std::optional<std::string>& name) {
  auto session = registry_.getActiveSession();
  std::optional<std::string> wanted = name && !name->empty() ? name : std::nullopt;
  return resolvePeriod(session->instance.periods, wanted, clock_()).value_or(pronote::Period{});
}

// Tries three sources in turn and keeps the first list that is not empty. The session and cache
// are fetched once, before the first request, and serve the whole discovery.
asio::awaitable<std::vector<EntityRef>> DataService::ensureClassesCache() {
  auto session = registry_.getActiveSession();
  auto cache = registry_.activeGradeCache();
  // An empty list does not count as cached here, unlike for services and students, so a discovery
  // that found nothing is repeated on the next call.
  if (!cache->classes.empty()) co_return cache->classes;

  const pronote::Period first =
      session->instance.periods.empty() ? pronote::Period{} : session->instance.periods.front();

  // Each way of discovering the classes may be refused by an instance; a refusal only moves on,
  // a session or network failure ends the discovery.
  try {
    auto classes = refsOf(co_await pronote::teacherClassesBootstrap(*session));
    if (!classes.empty()) {
      cache->classes = classes;
      co_return classes;
    }
  } catch (const std::exception& e) {
    refusalOnly(e, "[Gradebook] listeClassesGroupes failed: ");
  }

  try {
    auto fromTimetable = refsOf(co_await pronote::teacherClassesFromTimetable(*session, clock_()));
    if (!fromTimetable.empty()) {
      // Kept before the wider request below, so that a refusal of that request still leaves the
      // timetable's classes.
      cache->classes = fromTimetable;
      try {
        // This request needs a class to start from, which is why it comes after the timetable. Its
        // answer replaces the first list only if it is longer: 8 classes replace 3, but 2 do not.
        auto all = refsOf(co_await pronote::teacherClasses(*session, fromTimetable.front(), first));
        if (all.size() > fromTimetable.size()) cache->classes = all;
      } catch (const std::exception& e) {
        // A session or network failure rethrown here lands in the outer catch, which rethrows it
        // again, so it still ends the discovery.
        refusalOnly(e, "[Gradebook] listeClassesGroupes failed: ");
      }
      co_return cache->classes;
    }
  } catch (const std::exception& e) {
    refusalOnly(e, "[Gradebook] timetable classes failed: ");
  }

  try {
    // The last resort reads the classes that come with the default grades page.
    auto page = co_await pronote::teacherGradesDefault(*session, first);
    if (!page.classes.empty()) {
      std::vector<EntityRef> classes;
      for (const auto& c : page.classes) classes.push_back(EntityRef{c.id, c.kind, c.name});
      cache->classes = classes;
      co_return classes;
    }
  } catch (const std::exception& e) {
    refusalOnly(e, "[Gradebook] PageNotes failed: ");
  }

  cache->classes.clear();
  co_return std::vector<EntityRef>{};
}

asio::awaitable<std::vector<EntityRef>> DataService::ensureServicesCache(
    const EntityRef& cls, const pronote::Period& period) {
  auto session = registry_.getActiveSession();
  auto cache = registry_.activeGradeCache();
  // Tests for the entry and not for its content: a class known to have no services answers with
  // its empty list and costs no new request.
  if (auto it = cache->services.find(cls.id); it != cache->services.end()) co_return it->second;
  std::vector<EntityRef> services;
  try {
    for (const auto& s : co_await pronote::teacherServices(*session, cls, period))
      services.push_back(EntityRef{s.id, 0, s.name});
  } catch (const std::exception& e) {
    refusalOnly(e, "[Gradebook] ListeServices failed: ");
    services.clear();
  }
  // Reached after a refusal too, which is then remembered as an empty list. A session or network
  // failure has already left the method, so the next call asks again.
  cache->services[cls.id] = services;
  co_return services;
}

// Works like ensureServicesCache, including the remembered refusal, but keeps each student's own
// kind. fetchGrades() also fills this cache.
asio::awaitable<std::vector<EntityRef>> DataService::ensureStudentsCache(
    const EntityRef& cls, const pronote::Period& period) {
  auto session = registry_.getActiveSession();
  auto cache = registry_.activeGradeCache();
  if (auto it = cache->students.find(cls.id); it != cache->students.end()) co_return it->second;
  std::vector<EntityRef> students;
  try {
    for (const auto& s : co_await pronote::classStudents(*session, cls, period))
      students.push_back(EntityRef{s.id, s.kind, s.name});
  } catch (const std::exception& e) {
    refusalOnly(e, "[Gradebook] ListeEleves failed: ");
    students.clear();
  }
  cache->students[cls.id] = students;
  co_return students;
}

// The identifier is tried before the name, so a text that is one class's id and another's name
// selects the first. With no match it throws, and callers can use the result unchecked.
asio::awaitable<EntityRef> DataService::resolveClass(const std::string& cls) {
  auto classes = co_await ensureClassesCache();
  if (auto found = findClassById(classes, cls)) co_return *found;
  if (auto found = findEntityByName(classes, cls, "classes")) co_return *found;
  throw DataError("Classe \"" + cls + "\" introuvable");
}

asio::awaitable<json> DataService::fetchClasses() {
  registry_.getActiveSession();
  co_return teacherClassesJson(co_await ensureClassesCache());
}

// Answers from the periods held by the session, without a request to Pronote.
asio::awaitable<json> DataService::fetchPeriods() {
  auto session = registry_.getActiveSession();
  json out = json::array();
  for (const auto& p : session->instance.periods)
    out.push_back({{"name", p.name},
                   {"start", pronote::formatDayKey(p.startDate)},
                   {"end", pronote::formatDayKey(p.endDate)}});
  co_return out;
}

asio::awaitable<json> DataService::fetchServices(std::string cls,
                                                 std::optional<std::string> period) {
  registry_.getActiveSession();
  // The class comes first because the services are requested and cached by its id; an unknown
  // class ends the call here.
  auto ref = co_await resolveClass(cls);
  json out = json::array();
  for (const auto& s : co_await ensureServicesCache(ref, resolvePeriodOrEmpty(period)))
    out.push_back({{"id", s.id}, {"name", s.label.value_or("")}});
  co_return out;
}

asio::awaitable<json> DataService::fetchStudents(std::string cls,
                                                 std::optional<std::string> period) {
  registry_.getActiveSession();
  auto ref = co_await resolveClass(cls);
  json out = json::array();
  // The fallback kind 4 is the one fetchGrades() gives the students it caches, so both sources
  // yield the same shape.
  for (const auto& s : co_await ensureStudentsCache(ref, resolvePeriodOrEmpty(period)))
    out.push_back({{"id", s.id}, {"name", s.label.value_or("")}, {"kind", s.kind.value_or(4)}});
  co_return out;
}

asio::awaitable<json> DataService::fetchGrades(std::string cls, std::optional<std::string> service,
                                               std::optional<std::string> period) {
  auto session = registry_.getActiveSession();
  auto cache = registry_.activeGradeCache();
  auto ref = co_await resolveClass(cls);
  auto resolved = resolvePeriodOrEmpty(period);
  auto services = co_await ensureServicesCache(ref, resolved);

  EntityRef chosen;
  // A named service must exist. Without a name, the class's service is used only if there is
  // exactly one; otherwise the caller has to choose.
  if (service) {
    auto found = findEntityByName(services, *service, "services");
    if (!found) throw DataError("Service \"" + *service + "\" introuvable");
    chosen = *found;
  } else if (services.size() == 1) {
    chosen = services.front();
  } else {
    throw DataError("Paramètre service requis (plusieurs services disponibles)");
  }

  auto page = co_await pronote::teacherGrades(*session, ref, resolved, chosen);
  if (!page.classes.empty() && cache->classes.empty()) {
    for (const auto& c : page.classes) cache->classes.push_back(EntityRef{c.id, c.kind, c.name});
  }
  // The grades page already lists the students, so they replace the cached list and a later
  // fetchStudents() or fetchBulletin() for this class needs no student request. An empty list is
  // not taken, as it would wipe a good one.
  if (!page.students.empty()) {
    std::vector<EntityRef> students;
    for (const auto& s : page.students) students.push_back(EntityRef{s.id, 4, s.name});
    cache->students[ref.id] = std::move(students);
  }
  co_return serializeForScreens(page);
}

asio::awaitable<json> DataService::fetchBulletin(std::optional<std::string> studentId,
                                                 std::optional<std::string> student,
                                                 std::string cls,
                                                 std::optional<std::string> period) {
  auto session = registry_.getActiveSession();
  // Checked before anything is requested. When both are given, the identifier decides and the name
  // is not searched.
  if (!studentId && !student) throw DataError("Paramètre studentId ou student requis");
  auto ref = co_await resolveClass(cls);
  auto resolved = resolvePeriodOrEmpty(period);
  // The student is looked up within the given class only, so someone from another class is not
  // found even with a valid identifier.
  auto students = co_await ensureStudentsCache(ref, resolved);
  std::optional<EntityRef> found;
  if (studentId) {
    found = findClassById(students, *studentId);  // any list of references, by identifier
  } else {
    found = findEntityByName(students, *student, "élèves");
  }
  if (!found) throw DataError("Élève \"" + studentId.value_or(*student) + "\" introuvable");
  co_return serializeForScreens(co_await pronote::gradebook(*session, resolved, *found, ref));
}

}  // namespace brivel::access
