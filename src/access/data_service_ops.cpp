// Timetable, lesson resources, cahier de textes, roll calls and discussions on the active session.
#include <chrono>
#include <cstdio>

#include "access/data_service.hpp"
#include "access/screen_serialize.hpp"
#include "pronote/attendance.hpp"
#include "pronote/cahier.hpp"
#include "pronote/discussions.hpp"
#include "pronote/resources.hpp"
#include "pronote/timetable.hpp"

namespace brivel::access {
namespace {

using json = nlohmann::json;

// Flattens one timetable entry into the lesson card that fetchResources lists. "contents" is sent
// as an empty array, so a screen needing the contents asks for them separately.
json lessonResourceSummary(const pronote::TimetableEntry& entry) {
  // A lesson without a resource still gets an id: entry "42" becomes "course-42" with hasResource
  // false. hasResource is what tells the two kinds of id apart.
  json out = {{"id", entry.lessonResourceID.value_or("course-" + entry.id)},
              {"courseId", entry.id},
              {"weekNumber", entry.weekNumber},
              {"startDate", entry.startDate},
              {"endDate", entry.endDate},
              {"teachers", entry.teacherNames},
              {"groups", entry.groupNames},
              {"classrooms", entry.classrooms},
              {"contents", json::array()},
              {"hasResource", entry.lessonResourceID.has_value()}};
  // Optional values are left out of the object when absent, so a reader has to test for the key.
  if (entry.subject) out["subject"] = *entry.subject;
  if (entry.backgroundColor) out["backgroundColor"] = *entry.backgroundColor;
  return out;
}

// Returns a shared pointer, so the discussion stays alive for the caller even if the cache is
// listed again meanwhile. Null entries are skipped, and null is returned when nothing matches.
std::shared_ptr<pronote::Discussion> findDiscussion(const pronote::DiscussionCache& cache,
                                                    const std::string& id) {
  for (const auto& d : cache._)
    if (d && d->participantsMessageID == id) return d;
  return nullptr;
}

}  // namespace

pronote::Date parseDayText(const std::string& text) {
  // A day the calendar does not have (2026-02-30) is refused rather than carried over into the
  // next month, which would quietly ask for another day's lessons.
  auto day = pronote::parseDayKey(text);
  // The rejected text is repeated in the message so that the caller can see which value was
  // refused.
  if (!day) throw DataError("Date invalide: " + text);
  return *day;
}

asio::awaitable<json> DataService::fetchTimetable(std::optional<pronote::Date> date) {
  auto session = registry_.getActiveSession();
  // Pronote is asked by week, so the day only serves to pick one, counted from the instance's
  // first Monday. Without a date the service clock decides.
  int week = pronote::translateToWeekNumber(date.value_or(clock_()), session->instance.firstMonday);
  auto timetable = co_await pronote::timetableFromWeek(*session, week);
  // This view keeps cancelled and planned lessons, unlike fetchResources, which leaves the
  // cancelled ones out.
  pronote::TimetableOptions keepAll;
  keepAll.withCanceledClasses = true;
  keepAll.withPlannedClasses = true;
  pronote::parseTimetable(*session, timetable, keepAll);
  co_return serializeForScreens(timetable);
}

// Collects lesson cards for each week touched by the two days. The days only select weeks: from a
// Wednesday to the Friday after it, the whole week is read, and entries are not compared with the
// bounds.
asio::awaitable<json> DataService::fetchResources(std::optional<pronote::Date> from,
                                                  std::optional<pronote::Date> to) {
  auto session = registry_.getActiveSession();
  const pronote::Date start = from.value_or(clock_());
  // With no end given, the end is the start day, so exactly one week is read.
  const pronote::Date end = to.value_or(start);
  const int firstWeek = pronote::translateToWeekNumber(start, session->instance.firstMonday);
  const int lastWeek = pronote::translateToWeekNumber(end, session->instance.firstMonday);
  json out = json::array();
  // Both ends are included, so weeks 3 to 5 make three requests, one after the other. When the end
  // falls in an earlier week than the start, the loop does not run and the result is an empty
  // array.
  for (int week = firstWeek; week <= lastWeek; ++week) {
    auto timetable = co_await pronote::timetableFromWeek(*session, week);
    pronote::TimetableOptions withoutCanceled;
    withoutCanceled.withCanceledClasses = false;
    withoutCanceled.withPlannedClasses = true;
    pronote::parseTimetable(*session, timetable, withoutCanceled);
    // The entry's own state is checked as well as the option above, so a cancelled lesson still
    // present in the list is not shown.
    for (const auto& entry : timetable.classes)
      if (!entry.isCanceledLesson()) out.push_back(lessonResourceSummary(entry));
  }
  co_return serializeForScreens(out);
}

asio::awaitable<json> DataService::fetchResourceById(std::string id) {
  auto session = registry_.getActiveSession();
  co_return serializeForScreens(co_await pronote::resource(*session, id));
}

asio::awaitable<json> DataService::fetchResourceHomework(std::string id) {
  auto session = registry_.getActiveSession();
  co_return serializeForScreens(co_await pronote::resourceAssignments(*session, id));
}

asio::awaitable<json> DataService::cahierLoad(std::string courseId, int weekNumber) {
  auto session = registry_.getActiveSession();
  co_return serializeForScreens(
      co_await pronote::teacherCahierLoad(*session, courseId, weekNumber));
}

asio::awaitable<json> DataService::cahierSave(json request) {
  auto session = registry_.getActiveSession();
  // The conversion comes first so that the course check below looks at the very value that will be
  // sent.
  auto saveRequest = request.get<pronote::CahierSaveRequest>();
  // Without a course Pronote cannot tell which lesson the entries belong to; say so here rather
  // than send a request it can only refuse.
  const json& course = saveRequest.courseId;
  // Course ids may be texts or numbers. Null, "", booleans, arrays and objects all stop here,
  // before any request is made.
  if (course.is_null() || (course.is_string() && course.get<std::string>().empty()) ||
      !(course.is_string() || course.is_number()))
    throw DataError("Cours manquant : le cahier de textes ne peut pas être enregistré sans cours");
  co_return json(co_await pronote::teacherCahierSave(*session, std::move(saveRequest)));
}

// Names the profile under which roll calls are remembered. Saving and reading both go through this
// fallback, so they agree on the key even when the registry has no active one.
std::string DataService::activeProfileKey() const {
  return registry_.activeKey().value_or(kDefaultEntryKey);
}

asio::awaitable<json> DataService::fetchAttendanceSheet(std::string courseId, pronote::Date date) {
  auto session = registry_.getActiveSession();
  // Read before the wait below, so the flag belongs to the profile whose session fetches the
  // sheet, even if the user switches profile meanwhile.
  const std::string profile = activeProfileKey();
  auto sheet = co_await pronote::teacherAttendanceSheet(*session, courseId, date);
  // Overwrites whatever the fetched sheet held. A roll call not remembered and one remembered as
  // not done both give false.
  sheet.appelDone = rollCalls_.recalled(profile, courseId, date).value_or(false);
  co_return serializeForScreens(sheet);
}

asio::awaitable<void> DataService::saveAttendanceSheet(json request) {
  auto session = registry_.getActiveSession();
  // The profile the save goes through, read before waiting: a switch meanwhile does not move it.
  const std::string profile = activeProfileKey();
  auto saveRequest = request.get<pronote::AttendanceSaveRequest>();
  // The week is always derived from the date here, so a week number supplied in the request has no
  // effect.
  saveRequest.weekNumber =
      pronote::translateToWeekNumber(saveRequest.date, session->instance.firstMonday);
  // These three values are copied out because saveRequest is moved into the save call and must not
  // be read afterwards.
  const std::string courseId = saveRequest.courseId;
  const pronote::Date day = saveRequest.date;
  const bool done = saveRequest.appelFait;
  co_await pronote::teacherAttendanceSave(*session, std::move(saveRequest));
  // Reached only when the save did not throw, so a failed save leaves the memory as it was. A
  // successful save with appelFait false is remembered too, and replaces an earlier true in the
  // sheet's flag.
  rollCalls_.remember(profile, courseId, day, done);
}

json DataService::savedRollCalls(pronote::Date day) const {
  return json(rollCalls_.ofDay(activeProfileKey(), day));
}

asio::awaitable<json> DataService::fetchDiscussionsList() {
  auto session = registry_.getActiveSession();
  // This is the same cache that cachedDiscussion searches, so listing discussions here lets later
  // reads and replies find them without another listing.
  auto cache = registry_.activeDiscussionCache();
  co_return serializeForScreens(co_await pronote::discussions(*session, *cache));
}

// Finds a discussion for reading or replying. It never returns null: after one fresh listing
// without a match it throws DataError, which is why the callers use the result without a check.
asio::awaitable<std::shared_ptr<pronote::Discussion>> DataService::cachedDiscussion(
    const std::string& id) {
  auto session = registry_.getActiveSession();
  auto cache = registry_.activeDiscussionCache();
  if (auto found = findDiscussion(*cache, id)) co_return found;
  // A discussion started since the last listing (or a listing never made): list once more.
  co_await pronote::discussions(*session, *cache);
  if (auto found = findDiscussion(*cache, id)) co_return found;
  throw DataError("Discussion introuvable dans le cache");
}

asio::awaitable<json> DataService::fetchDiscussionMessages(std::string id, bool markAsRead) {
  auto session = registry_.getActiveSession();
  auto discussion = co_await cachedDiscussion(id);
  co_return serializeForScreens(
      co_await pronote::discussionMessages(*session, discussion, markAsRead));
}

asio::awaitable<void> DataService::sendDiscussionMessage(std::string id, std::string content) {
  auto session = registry_.getActiveSession();
  auto discussion = co_await cachedDiscussion(id);
  // The messages must be loaded before a reply is sent. The false is markAsRead, so loading them
  // here does not ask for the discussion to be marked as read.
  if (!discussion->messages) co_await pronote::discussionMessages(*session, discussion, false);
  co_await pronote::discussionSendMessage(*session, discussion, std::move(content));
}

asio::awaitable<json> DataService::fetchRecipients(int kind) {
  auto session = registry_.getActiveSession();
  co_return serializeForScreens(co_await pronote::newDiscussionRecipients(*session, kind));
}

asio::awaitable<void> DataService::createNewDiscussion(std::string subject, std::string content,
                                                       json recipients) {
  auto session = registry_.getActiveSession();
  // The whole list is checked and converted before the request, so a single bad recipient means
  // nothing is sent.
  std::vector<pronote::DiscussionRecipient> list;
  if (!recipients.is_array()) throw DataError("Destinataires invalides");
  for (const auto& r : recipients) {
    if (!r.is_object() || !r.contains("id") || !r.contains("kind"))
      throw DataError("Destinataires invalides");
    pronote::DiscussionRecipient recipient;
    // Ids may arrive as numbers: 42 is turned into the text "42".
    recipient.id = r["id"].is_string() ? r["id"].get<std::string>() : r["id"].dump();
    // Anything but a JSON integer, such as the text "3", becomes kind 0 rather than an error.
    recipient.kind = r["kind"].is_number_integer() ? r["kind"].get<int>() : 0;
    // The type is tested first because reading a null or numeric name as text would throw. Such a
    // name, or a missing one, becomes empty.
    recipient.name = r.value("name", json("")).is_string() ? r.value("name", "") : "";
    // Set here for each recipient; a value in the incoming JSON is not read.
    recipient.isPrincipal = false;
    list.push_back(std::move(recipient));
  }
  co_await pronote::newDiscussion(*session, std::move(subject), std::move(content),
                                  std::move(list));
}

}  // namespace brivel::access
