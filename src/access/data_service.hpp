// The teacher data every screen and assistant tool reads: always from the active session,
// classes/services/students/periods resolved from identifiers or approximate names, the
// expensive lists cached on the session's entry, results in the form screens receive.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/lookups.hpp"
#include "access/roll_call_memory.hpp"
#include "access/session_registry.hpp"
#include "pronote/values.hpp"

namespace brivel::pronote {
struct Discussion;
}

namespace brivel::access {

class DataService {
 public:
  explicit DataService(SessionRegistry& registry, pronote::Clock clock = pronote::systemNow)
      : registry_(registry), clock_(std::move(clock)) {}

  // Caches of the active session. A refusal by the server is remembered as an empty list; a
  // session or network failure reaches the caller and leaves the cache to be filled next time.
  asio::awaitable<std::vector<pronote::EntityRef>> ensureClassesCache();
  asio::awaitable<std::vector<pronote::EntityRef>> ensureServicesCache(
      const pronote::EntityRef& cls, const pronote::Period& period);
  asio::awaitable<std::vector<pronote::EntityRef>> ensureStudentsCache(
      const pronote::EntityRef& cls, const pronote::Period& period);
  // By identifier, else by name; fails with `Classe "{class}" introuvable`.
  asio::awaitable<pronote::EntityRef> resolveClass(const std::string& cls);
  // Over the active instance's periods at the service's "now"; an empty period when there is none.
  // An empty name counts as no name; an unknown one fails.
  pronote::Period resolvePeriodOrEmpty(const std::optional<std::string>& name);

  // Screen data operations. Dates cross as yyyy-mm-dd texts; results are JSON.
  asio::awaitable<nlohmann::json> fetchTimetable(std::optional<pronote::Date> date);
  asio::awaitable<nlohmann::json> fetchClasses();
  asio::awaitable<nlohmann::json> fetchPeriods();
  asio::awaitable<nlohmann::json> fetchServices(std::string cls, std::optional<std::string> period);
  asio::awaitable<nlohmann::json> fetchStudents(std::string cls, std::optional<std::string> period);
  asio::awaitable<nlohmann::json> fetchGrades(std::string cls, std::optional<std::string> service,
                                              std::optional<std::string> period);
  // The student by identifier (`studentId`, what screens send) or else by name (`student`).
  asio::awaitable<nlohmann::json> fetchBulletin(std::optional<std::string> studentId,
                                                std::optional<std::string> student,
                                                std::string cls,
                                                std::optional<std::string> period);
  asio::awaitable<nlohmann::json> fetchDiscussionsList();
  // Discussions by their participants message id; one not in the cache is looked for again after
  // one new listing.
  asio::awaitable<nlohmann::json> fetchDiscussionMessages(std::string id, bool markAsRead = true);
  asio::awaitable<void> sendDiscussionMessage(std::string id, std::string content);
  asio::awaitable<nlohmann::json> fetchRecipients(int kind = 3);
  // recipients: list of {id, kind, name?}.
  asio::awaitable<void> createNewDiscussion(std::string subject, std::string content,
                                            nlohmann::json recipients);
  asio::awaitable<nlohmann::json> fetchResources(std::optional<pronote::Date> from,
                                                 std::optional<pronote::Date> to);
  asio::awaitable<nlohmann::json> fetchResourceById(std::string id);
  asio::awaitable<nlohmann::json> fetchResourceHomework(std::string id);
  asio::awaitable<nlohmann::json> cahierLoad(std::string courseId, int weekNumber);
  asio::awaitable<nlohmann::json> cahierSave(nlohmann::json request);
  // The sheet's `appelDone` is true only when this run saved that roll call as done.
  asio::awaitable<nlohmann::json> fetchAttendanceSheet(std::string courseId, pronote::Date date);
  asio::awaitable<void> saveAttendanceSheet(nlohmann::json request);
  // {courseId: done} of the roll calls of `day` saved during this run by the active profile.
  nlohmann::json savedRollCalls(pronote::Date day) const;

  pronote::Date now() const { return clock_(); }

 private:
  std::string activeProfileKey() const;
  asio::awaitable<std::shared_ptr<pronote::Discussion>> cachedDiscussion(const std::string& id);

  SessionRegistry& registry_;
  pronote::Clock clock_;
  RollCallMemory rollCalls_;
};

// "yyyy-mm-dd" as local midnight (the protocol sends local calendar days). Throws DataError.
pronote::Date parseDayText(const std::string& text);

}  // namespace brivel::access
