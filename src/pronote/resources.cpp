/*
 * Asks for lesson contents and homework, decodes the answers into plain records and writes those
 * records as JSON. Each of the three coroutines builds an OperationRequest, awaits sendOperation,
 * takes the data out with answerData and hands the items to the decoders. The decoders need the
 * session too, for its clock when reading dates and for attachment links. A search by dates asks
 * for whole weeks and trims the result to the wanted days afterwards.
 */
#include "pronote/resources.hpp"

#include <stdexcept>

#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

// An optional without a value leaves its key out instead of writing null, here and in the three
// overloads below, so readers must test for the key.
void to_json(json& j, const ResourceContent& v) {
  j = json{{"id", v.id},       {"title", v.title},   {"description", v.description},
           {"files", v.files}, {"themes", v.themes}, {"educativeValue", v.educativeValue}};
  if (v.category) j["category"] = *v.category;
  if (v.categoryText) j["categoryText"] = *v.categoryText;
}

void to_json(json& j, const LessonResource& v) {
  j = json{{"id", v.id},
           {"startDate", v.startDate},
           {"endDate", v.endDate},
           {"haveAssignment", v.haveAssignment},
           {"teachers", v.teachers},
           {"groups", v.groups},
           {"contents", v.contents}};
  if (v.subject) j["subject"] = *v.subject;
  if (v.assignmentDeadline) j["assignmentDeadline"] = *v.assignmentDeadline;
  if (v.backgroundColor) j["backgroundColor"] = *v.backgroundColor;
}

void to_json(json& j, const AssignmentReturn& v) {
  j = json{{"kind", v.kind}, {"canUpload", v.canUpload}};
  if (v.uploaded) j["uploaded"] = *v.uploaded;
}

void to_json(json& j, const Assignment& v) {
  j = json{{"id", v.id},
           {"description", v.description},
           {"done", v.done},
           {"deadline", v.deadline},
           {"attachments", v.attachments},
           {"difficulty", v.difficulty},
           {"length", v.length},
           {"themes", v.themes},
           {"return", v.returnInfo},
           {"resourceID", v.resourceID}};
  if (v.subject) j["subject"] = *v.subject;
  if (v.backgroundColor) j["backgroundColor"] = *v.backgroundColor;
}

OperationRequest resourceRequest(std::string_view resourceId) {
  return {"donneesContenusCDT", json{{"cahierDeTextes", json{{"N", resourceId}}}},
          TabLocation::Resources};
}

// Names the same server function as resourceRequest; only the pourTAF member tells the two
// requests apart.
OperationRequest resourceAssignmentsRequest(std::string_view resourceId) {
  return {"donneesContenusCDT",
          json{{"pourTAF", true}, {"cahierDeTextes", json{{"N", resourceId}}}},
          TabLocation::Resources};
}

// The weeks travel as one text range with both ends written out: 3 and 5 give "[3..5]", and a
// single week 4 gives "[4..4]".
OperationRequest resourcesFromWeeksRequest(int firstWeek, int lastWeek) {
  return {"PageCahierDeTexte",
          json{{"domaine", typedValue(kTypeWeekSet, "[" + std::to_string(firstWeek) + ".." +
                                                        std::to_string(lastWeek) + "]")}},
          TabLocation::Resources};
}

namespace {

Date dateOf(const json& item, std::string_view key, const SessionHandle& session) {
  return decodePronoteDate(dateText(member(item, key)), session.clock);
}

// A "Matiere" whose value is not an object yields no subject, so decodeSubject is called with
// objects only.
std::optional<Subject> subjectOf(const json& item) {
  const json& v = valueOf(item, "Matiere");
  if (!v.is_object()) return std::nullopt;
  return decodeSubject(v);
}

std::vector<Attachment> attachmentsOf(const json& item, std::string_view key,
                                      const SessionHandle& session) {
  std::vector<Attachment> out;
  for (const auto& a : listOf(item, key)) out.push_back(decodeAttachment(a, session));
  return out;
}

std::vector<Theme> themesOf(const json& item) {
  std::vector<Theme> out;
  for (const auto& t : listOf(item, "ListeThemes")) out.push_back(decodeTheme(t));
  return out;
}

ResourceContent decodeContent(const json& item, const SessionHandle& session) {
  ResourceContent c;
  c.id = text(item, "N");
  c.title = text(item, "L");
  c.description = valueOf(item, "descriptif");
  const json& category = valueOf(item, "categorie");
  // Set only when "G" is there, so a category without a number stays distinct from one with a
  // number, 0 included.
  if (has(category, "G")) c.category = static_cast<int>(integer(category, "G"));
  c.categoryText = optionalText(category, "L");
  c.files = attachmentsOf(item, "ListePieceJointe", session);
  c.themes = themesOf(item);
  c.educativeValue = member(item, "parcoursEducatif");
  return c;
}

}  // namespace

LessonResource decodeLessonResource(const json& item, const SessionHandle& session) {
  LessonResource r;
  r.id = text(item, "N");
  r.startDate = dateOf(item, "Date", session);
  r.endDate = dateOf(item, "DateFin", session);
  r.subject = subjectOf(item);
  // The flag and the deadline both hang on "dateTAF", so assignmentDeadline has a value exactly
  // when haveAssignment is true.
  r.haveAssignment = has(item, "dateTAF");
  if (r.haveAssignment) r.assignmentDeadline = dateOf(item, "dateTAF", session);
  r.teachers = labels(listOf(item, "listeProfesseurs"));
  r.groups = labels(listOf(item, "listeGroupes"));
  r.backgroundColor = optionalText(item, "CouleurFond");
  for (const auto& c : listOf(item, "listeContenus"))
    r.contents.push_back(decodeContent(c, session));
  return r;
}

Assignment decodeAssignment(const json& item, const SessionHandle& session) {
  Assignment a;
  a.id = text(item, "N");
  a.subject = subjectOf(item);
  a.description = valueOf(item, "descriptif");
  a.backgroundColor = optionalText(item, "CouleurFond");
  a.done = flag(item, "TAFFait");
  a.deadline = dateOf(item, "PourLe", session);
  a.attachments = attachmentsOf(item, "ListePieceJointe", session);
  a.difficulty = member(item, "niveauDifficulte");
  a.length = member(item, "duree");
  a.themes = themesOf(item);
  a.returnInfo.kind = static_cast<int>(integer(item, "genreRendu"));
  a.returnInfo.canUpload = flag(item, "peuRendre");
  const json& uploaded = valueOf(item, "documentRendu");
  // Without an object under "documentRendu" uploaded stays empty, and to_json then omits the key.
  if (uploaded.is_object()) a.returnInfo.uploaded = decodeAttachment(uploaded, session);
  // The same nested "N" that resourceRequest fills in, so an assignment refers to its lesson by
  // identifier.
  a.resourceID = text(valueOf(item, "cahierDeTextes"), "N");
  return a;
}

// Returns a reference, so the data must outlive its use: the callers keep the answer in a local
// and decode within the same expression. The emptiness test comes first because front() on an
// empty array is undefined.
const json& firstLesson(const json& data) {
  const json& lessons = listOf(data, "ListeCahierDeTextes");
  if (lessons.empty())
    throw std::out_of_range("donneesContenusCDT: the answer holds no lesson (ListeCahierDeTextes)");
  return lessons.front();
}

std::pair<int, int> weekRange(Date from, Date to, Date firstMonday) {
  return {translateToWeekNumber(from, firstMonday), translateToWeekNumber(to, firstMonday)};
}

// Only the start counts: a lesson that begins before the first day and ends within it is left out.
// Both bounds are inclusive, hence the millisecond taken off the midnight after the last day. For
// 3 to 5 March, a start at 18:00 on the 5th is kept and one at 00:00 on the 6th is not.
bool startsWithinDays(const LessonResource& lesson, Date from, Date to) {
  const Date first = localMidnight(from);
  const Date last = localMidnight(to, 1) - std::chrono::milliseconds(1);
  return lesson.startDate >= first && lesson.startDate <= last;
}

// The identifier is taken by value so that the coroutine frame owns it. The session is only
// referenced and must stay alive until the awaitable finishes.
asio::awaitable<LessonResource> resource(SessionHandle& session, std::string resourceId) {
  const json answer = co_await sendOperation(session, resourceRequest(resourceId));
  co_return decodeLessonResource(firstLesson(answerData(session, answer)), session);
}

asio::awaitable<std::vector<Assignment>> resourceAssignments(SessionHandle& session,
                                                             std::string resourceId) {
  const json answer = co_await sendOperation(session, resourceAssignmentsRequest(resourceId));
  // The homework hangs under the lesson, so an answer without a lesson throws from firstLesson,
  // while a lesson with an empty list gives an empty vector.
  co_return decodeEach<Assignment>(
      listOf(firstLesson(answerData(session, answer)), "ListeTravailAFaire"), "ListeTravailAFaire",
      [&](const json& item) { return decodeAssignment(item, session); });
}

asio::awaitable<std::vector<LessonResource>> resourcesFromIntervals(SessionHandle& session,
                                                                    Date from, Date to) {
  const auto [firstWeek, lastWeek] = weekRange(from, to, session.instance.firstMonday);
  const json answer =
      co_await sendOperation(session, resourcesFromWeeksRequest(firstWeek, lastWeek));
  std::vector<LessonResource> out;
  // The vector returned by decodeEach lives until the loop ends, so kept lessons can be moved out
  // of it. The filter is needed because a request for Wednesday to Friday covers the whole week
  // and can bring back Monday's lessons.
  for (auto& lesson : decodeEach<LessonResource>(
           listOf(answerData(session, answer), "ListeCahierDeTextes"), "ListeCahierDeTextes",
           [&](const json& item) { return decodeLessonResource(item, session); }))
    if (startsWithinDays(lesson, from, to)) out.push_back(std::move(lesson));
  co_return out;
}

}  // namespace brivel::pronote
