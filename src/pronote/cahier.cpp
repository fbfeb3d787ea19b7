/*
 * Translates a teacher's course log between three shapes: the JSON exchanged with the caller, the
 * Cahier structs, and Pronote's own JSON with short keys such as N, G, L and E. On a load,
 * teacherCahierLoad opens the tab, sends the request, decodes the answer into a CahierPage and
 * then fills in the attachment urls, and the to_json overloads write that page for the caller. On
 * a save, the from_json overloads apply the defaults, teacherCahierSaveRequest builds the nested
 * request, and decodeCahierSaveResult picks the saved identifiers out of the answer. The session
 * is passed in by reference, and nothing is kept here between calls.
 */
#include "pronote/cahier.hpp"


#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

// These overloads sit in the namespace of the structs because nlohmann::json finds them by
// argument-dependent lookup. That is how a nested value, such as the category of a content or the
// entries of a page, is converted without an explicit call.
void to_json(json& j, const CahierCourseLink& v) {
  j = json{{"id", v.id}, {"weekNumber", v.weekNumber}, {"date", v.date}};
}
void to_json(json& j, const CahierRef& v) {
  j = json{{"id", v.id}, {"name", v.name}};
}
void to_json(json& j, const CahierAttachment& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}};
  // The url stays empty until linkAttachments has run, so a reader has to treat this key as
  // optional.
  if (!v.url.empty()) j["url"] = v.url;
}
// contentOut reads the same `id` and `kind` keys, so a category taken from a loaded page can be
// put unchanged into a save request; `iconLabel` is ignored there.
void to_json(json& j, const CahierCategory& v) {
  j = json{{"id", v.id}, {"kind", v.kind}, {"iconLabel", v.iconLabel}};
}
void to_json(json& j, const CahierContent& v) {
  j = json{
      {"id", v.id},         {"description", v.description},         {"category", v.category},
      {"themes", v.themes}, {"educationalPath", v.educationalPath}, {"attachments", v.attachments}};
}
void to_json(json& j, const CahierHomework& v) {
  j = json{{"id", v.id},
           {"description", v.description},
           {"deadline", v.deadline},
           {"givenDate", v.givenDate},
           {"difficulty", v.difficulty},
           {"duration", v.duration},
           {"isFromCourseTeacher", v.isFromCourseTeacher},
           {"forAllStudents", v.forAllStudents},
           {"completionCount", v.completionCount},
           {"submissionCount", v.submissionCount},
           {"totalStudents", v.totalStudents},
           {"subject", v.subject},
           {"color", v.color},
           {"className", v.className},
           {"attachments", v.attachments}};
}
void to_json(json& j, const CahierEntry& v) {
  j = json{{"id", v.id},
           {"courseId", v.courseId},
           {"locked", v.locked},
           {"noteNextSession", v.noteNextSession},
           {"privateComment", v.privateComment},
           {"subject", v.subject},
           {"color", v.color},
           {"teachers", v.teachers},
           {"date", v.date},
           {"dateEnd", v.dateEnd},
           {"contents", v.contents},
           {"homework", v.homework}};
}
void to_json(json& j, const CahierServicePeriod& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"start", v.start}, {"end", v.end}};
}
void to_json(json& j, const CahierService& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"preferred", v.preferred}, {"periods", v.periods}};
}
void to_json(json& j, const CahierClass& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}};
}
void to_json(json& j, const CahierPage& v) {
  j = json{{"courseStart", v.courseStart},
           {"courseEnd", v.courseEnd},
           {"defaultHomeworkDate", v.defaultHomeworkDate},
           {"nextCourseHomeworkDate", v.nextCourseHomeworkDate},
           {"entries", v.entries},
           {"services", v.services},
           {"classes", v.classes}};
  // A neighbouring course that courseLink did not find leaves its key out, rather than writing
  // null.
  if (v.nextCourse) j["nextCourse"] = *v.nextCourse;
  if (v.previousCourse) j["previousCourse"] = *v.previousCourse;
}
void to_json(json& j, const CahierSaveResult& v) {
  // A default-constructed json is null; starting from an object makes an answer without
  // identifiers come out as {}.
  j = json::object();
  if (v.contentId) j["contentId"] = *v.contentId;
  if (v.homeworkId) j["homeworkId"] = *v.homeworkId;
}

namespace {
json idOf(const json& j) {
  return passThrough(member(j, "id"), "");
}
int intOf(const json& j, std::string_view key, int fallback) {
  return static_cast<int>(integer(j, key, fallback));
}
// get<T>() calls the from_json of the element type, so reading a request descends from entries to
// contents and homework, then to their attachments. An exception from one element leaves the whole
// request unread.
template <typename T>
std::vector<T> listFrom(const json& j, std::string_view key) {
  std::vector<T> out;
  for (const auto& item : requestList(j, key)) out.push_back(item.get<T>());
  return out;
}
// Hands the list over as JSON, without converting its elements: themes are forwarded to Pronote in
// the form the caller gave them.
json listOrEmpty(const json& j, std::string_view key) {
  return requestList(j, key, false);
}
}  // namespace

void from_json(const json& j, CahierSaveAttachment& v) {
  v.id = idOf(j);
  v.name = text(j, "name");
  // An attachment sent with a name alone gets kind 1 and operation 2, which attachmentsOut writes
  // as G 1 and E 2.
  v.kind = intOf(j, "kind", 1);
  v.operation = intOf(j, "operation", 2);
}
void from_json(const json& j, CahierSaveContent& v) {
  v.id = idOf(j);
  v.operation = intOf(j, "operation", 2);
  // A category that is absent, null or not an object becomes {}, so contentOut can look up its
  // members and apply its own fallbacks.
  v.category = member(j, "category").is_object() ? member(j, "category") : json::object();
  // The fallback of -1 is also the one decodeContent uses, so a content without this value keeps
  // the same number through a load and a save.
  v.educationalPath = intOf(j, "educationalPath", -1);
  v.themes = listOrEmpty(j, "themes");
  v.description = text(j, "description");
  v.attachments = listFrom<CahierSaveAttachment>(j, "attachments");
}
void from_json(const json& j, CahierSaveHomework& v) {
  v.id = idOf(j);
  // The fallback is 1 here, while entries, contents and attachments fall back to 2. A caller that
  // wants another operation for homework has to state it.
  v.operation = intOf(j, "operation", 1);
  v.description = text(j, "description");
  const std::string date = text(j, "date");
  // The date is converted once, here, and homeworkOut writes it as it stands; code that fills this
  // struct directly must supply the Pronote form. An empty date skips the conversion and stays
  // empty.
  v.date = date.empty() ? date : pronoteDateFromBridge(date);
  v.difficulty = intOf(j, "difficulty", 0);
  v.duration = intOf(j, "duration", 0);
  v.returnKind = intOf(j, "returnKind", 0);
  v.themes = listOrEmpty(j, "themes");
  v.attachments = listFrom<CahierSaveAttachment>(j, "attachments");
  v.forAllStudents = flag(j, "forAllStudents", true);
}
// The struct does not record which fields were missing. teacherCahierSaveRequest sends them
// regardless, so an omitted `published` goes out as Publie false and an omitted note as empty
// text.
void from_json(const json& j, CahierSaveEntry& v) {
  v.id = idOf(j);
  v.operation = intOf(j, "operation", 2);
  v.published = flag(j, "published", false);
  v.noteNextSession = text(j, "noteNextSession");
  v.privateComment = text(j, "privateComment");
  v.contents = listFrom<CahierSaveContent>(j, "contents");
  v.homework = listFrom<CahierSaveHomework>(j, "homework");
}
// The two identifiers serve different fields of the request: `entityId` is sent as N and
// `uploadId` as IDFichier.
void from_json(const json& j, CahierUploadedFile& v) {
  v.uploadId = passThrough(member(j, "uploadId"), "");
  v.entityId = passThrough(member(j, "entityId"), "");
  v.name = text(j, "name");
  v.kind = intOf(j, "kind", 1);
}
void from_json(const json& j, CahierSaveRequest& v) {
  v.courseId = passThrough(member(j, "courseId"), "");
  v.weekNumber = intOf(j, "weekNumber", 0);
  v.entries = listFrom<CahierSaveEntry>(j, "entries");
  v.uploadedFiles = listFrom<CahierUploadedFile>(j, "uploadedFiles");
}

// Only builds the request; teacherCahierLoad sends it, after opening the same tab that is named
// here.
OperationRequest teacherCahierLoadRequest(std::string_view courseId, int weekNumber) {
  return {"PageSaisieCahierDeTextes",
          json{{"cours", json{{"N", courseId}, {"G", 0}}},
               {"numeroSemaine", weekNumber},
               {"avecJoursPresence", true},
               {"avecCDT", true}},
          TabLocation::CahierDeTextesSaisie};
}

namespace {

json attachmentsOut(const std::vector<CahierSaveAttachment>& attachments) {
  // Starting from an array makes an empty list go out as [] and not as null.
  json out = json::array();
  for (const auto& a : attachments)
    out.push_back(json{{"N", a.id},
                       {"G", a.kind},
                       {"L", a.name},
                       {"E", a.operation},
                       {"estUnLienInterne", false}});
  return out;
}

// A category of {} is sent as N "0" and G 0, while {"id": "12", "kind": 3} gives N "12" and G 3.
// The description is wrapped as a typed HTML value, the form formattedText unwraps on a load.
json contentOut(const CahierSaveContent& c) {
  return json{{"N", c.id},
              {"E", c.operation},
              {"Categorie", json{{"N", passThrough(member(c.category, "id"), "0")},
                                 {"G", passThrough(member(c.category, "kind"), 0)}}},
              {"parcoursEducatif", c.educationalPath},
              {"ListeThemes", c.themes},
              {"Descriptif", typedValue(kTypeHtml, c.description)},
              {"ListeDocumentsJoints", attachmentsOut(c.attachments)}};
}

// The keys differ from those decodeHomework reads: the due day is sent as Date but read from
// PourLe, and attachments are sent as ListeDocumentsJoints but read from ListePieceJointe. A
// loaded item therefore can't be sent back as raw JSON.
json homeworkOut(const CahierSaveHomework& h) {
  return json{{"N", h.id},
              {"E", h.operation},
              {"Descriptif", typedValue(kTypeHtml, h.description)},
              {"avecMiseEnForme", false},
              {"Date", typedValue(kTypeDate, h.date)},
              {"niveauDifficulte", h.difficulty},
              {"duree", h.duration},
              {"genreRendu", h.returnKind},
              {"ListeThemes", h.themes},
              {"ListeDocumentsJoints", attachmentsOut(h.attachments)},
              {"estPourTous", h.forAllStudents}};
}

}  // namespace

// Builds from the inside out: the contents and homework of an entry are finished first, then moved
// into it to spare a deep copy. An entry without either still carries two empty arrays.
OperationRequest teacherCahierSaveRequest(CahierSaveRequest request) {
  json entries = json::array();
  for (const auto& e : request.entries) {
    json contents = json::array();
    for (const auto& c : e.contents) contents.push_back(contentOut(c));
    json homework = json::array();
    for (const auto& h : e.homework) homework.push_back(homeworkOut(h));
    entries.push_back(json{{"N", e.id},
                           {"E", e.operation},
                           {"Publie", e.published},
                           {"noteProchaineSeance", e.noteNextSession},
                           {"commentairePrive", e.privateComment},
                           {"Contenus", std::move(contents)},
                           {"ListeTravauxAFaire", std::move(homework)}});
  }
  // The caller gives no operation for an uploaded file, so E is fixed at 1, and the name serves as
  // both L and url. A kind of 0 is sent as 1; another kind, say 2, is kept.
  json files = json::array();
  for (const auto& f : request.uploadedFiles)
    files.push_back(json{{"N", f.entityId},
                         // Pronote only stores files here; a kind of 0 (link) would be refused.
                         {"G", f.kind == 0 ? 1 : f.kind},
                         {"L", f.name},
                         {"E", 1},
                         {"IDFichier", f.uploadId},
                         {"url", f.name},
                         {"estUnLienInterne", false}});
  // The moves leave `entries` and `files` unusable after this statement.
  return {"SaisieCahierDeTextes",
          json{{"cours", json{{"N", request.courseId}}},
               {"numeroSemaine", request.weekNumber},
               {"ListeModeles", json::array()},
               {"listeCategories", json::array()},
               {"ListeCahierDeTextes", std::move(entries)},
               {"ListeFichiers", std::move(files)},
               {"forcerSaisie", false}},
          TabLocation::CahierDeTextesSaisie};
}

namespace {

// Formatted text: the V of a typed value of type 21, or a plain text.
std::string formattedText(const json& v) {
  // {"_T": 21, "V": "<p>Lu</p>"} gives "<p>Lu</p>", tags included. An object without _T reads as
  // -1 and does not match, so it yields empty text, as do null and numbers.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && integer(v, "_T", -1) == kTypeHtml) return text(v, "V");
  return {};
}

CahierRef refOf(const json& v) {
  return {text(v, "N"), text(v, "L")};
}

// The url is left empty because building it needs the session, which the decoders don't receive;
// linkAttachments adds it later.
std::vector<CahierAttachment> attachmentsIn(const json& item) {
  std::vector<CahierAttachment> out;
  for (const auto& a : listOf(item, "ListePieceJointe"))
    out.push_back({text(a, "N"), text(a, "L"), static_cast<int>(integer(a, "G"))});
  return out;
}

CahierContent decodeContent(const json& item) {
  CahierContent c;
  c.id = text(item, "N");
  c.description = formattedText(member(item, "descriptif"));
  const json& category = valueOf(item, "categorie");
  // A missing identifier becomes "0", the same fallback contentOut applies when saving.
  c.category = {text(category, "N", "0"), static_cast<int>(integer(category, "G")),
                text(category, "libelleIcone")};
  c.themes = labels(listOf(item, "ListeThemes"));
  c.educationalPath = static_cast<int>(integer(item, "parcoursEducatif", -1));
  c.attachments = attachmentsIn(item);
  return c;
}

CahierHomework decodeHomework(const json& item) {
  CahierHomework h;
  h.id = text(item, "N");
  h.description = formattedText(member(item, "descriptif"));
  h.deadline = dayKeyText(member(item, "PourLe"));
  h.givenDate = dayKeyText(member(item, "DonneLe"));
  h.difficulty = static_cast<int>(integer(item, "niveauDifficulte"));
  h.duration = static_cast<int>(integer(item, "duree"));
  h.isFromCourseTeacher = flag(item, "estProfDuCours");
  // pourTousLesEleves wins when present, then estPourTous, then true. With only estPourTous set to
  // false the result is false; with neither key it is true.
  h.forAllStudents = flag(item, "pourTousLesEleves", flag(item, "estPourTous", true));
  h.completionCount = static_cast<int>(integer(item, "nbrFaitsSelonEleve"));
  h.submissionCount = static_cast<int>(integer(item, "nbrRendus"));
  h.totalStudents = static_cast<int>(integer(item, "nbrEleves"));
  h.subject = refOf(valueOf(item, "Matiere"));
  h.color = text(item, "CouleurFond");
  h.className = text(item, "nomPublic");
  h.attachments = attachmentsIn(item);
  return h;
}

// Contents and homework keep the order of the answer. Their keys here, listeContenus and
// ListeTravailAFaire, are not the ones a save uses, Contenus and ListeTravauxAFaire.
CahierEntry decodeEntry(const json& item) {
  CahierEntry e;
  e.id = text(item, "N");
  e.courseId = text(valueOf(item, "cours"), "N");
  e.locked = flag(item, "verrouille");
  e.noteNextSession = text(item, "noteProchaineSeance");
  e.privateComment = text(item, "commentairePrive");
  e.subject = refOf(valueOf(item, "Matiere"));
  e.color = text(item, "CouleurFond");
  e.teachers = labels(listOf(item, "listeProfesseurs"));
  e.date = dateTimeText(member(item, "Date"));
  e.dateEnd = dateTimeText(member(item, "DateFin"));
  for (const auto& c : listOf(item, "listeContenus")) e.contents.push_back(decodeContent(c));
  for (const auto& h : listOf(item, "ListeTravailAFaire")) e.homework.push_back(decodeHomework(h));
  return e;
}

// The `id` and `weekNumber` of the link are the two values teacherCahierLoad takes, so a caller
// can use them to load the neighbouring course.
std::optional<CahierCourseLink> courseLink(const json& data, std::string_view key) {
  const json& v = valueOf(data, key);
  if (!v.is_object()) return std::nullopt;
  return CahierCourseLink{text(v, "N"), static_cast<int>(integer(v, "NumeroSemaine")),
                          dateTimeText(member(v, "date"))};
}

// The identifier of a saved item: {V: {N}} or {N}.
std::optional<std::string> savedId(const json& report, std::string_view key) {
  const json& m = member(report, key);
  // The wrapped form is tried first: {"V": {"N": "45"}} and {"N": "45"} both give "45". A report
  // with neither gives no value, which is distinct from an empty identifier.
  if (has(member(m, "V"), "N")) return text(member(m, "V"), "N");
  if (has(m, "N")) return text(m, "N");
  return std::nullopt;
}

}  // namespace

CahierPage decodeCahierPage(const json& data) {
  CahierPage page;
  page.courseStart = dateTimeText(member(data, "DateCoursDeb"));
  page.courseEnd = dateTimeText(member(data, "DateCoursFin"));
  page.defaultHomeworkDate = dayKeyText(member(data, "DateTravailAFaire"));
  page.nextCourseHomeworkDate = dayKeyText(member(data, "dateCoursSuivantTAF"));
  page.nextCourse = courseLink(data, "CoursSuivant");
  page.previousCourse = courseLink(data, "CoursPrecedent");
  for (const auto& item : listOf(data, "listeCahiersDeTexte"))
    page.entries.push_back(decodeEntry(item));
  for (const auto& item : listOf(data, "servicesDevoir")) {
    // The periods start empty and are added below, before the finished service is moved into the
    // page.
    CahierService s{text(item, "N"), text(item, "L"), flag(item, "preferentiel"), {}};
    for (const auto& p : listOf(item, "listePeriodes"))
      s.periods.push_back(
          {text(p, "N"), text(p, "L"), dayKeyText(member(p, "debut")), dayKeyText(member(p, "fin"))});
    page.services.push_back(std::move(s));
  }
  for (const auto& item : listOf(data, "listeClasses"))
    page.classes.push_back(
        {text(item, "N"), text(item, "L"), static_cast<int>(integer(item, "G"))});
  return page;
}

CahierSaveResult decodeCahierSaveResult(const json& data, const json& answer) {
  // The report may lie inside the data member or beside it in the whole answer, which is why both
  // are passed in. The one in `data` takes precedence.
  const json& report =
      has(data, "RapportSaisie") ? member(data, "RapportSaisie") : member(answer, "RapportSaisie");
  CahierSaveResult result;
  result.contentId = savedId(report, "contenu");
  result.homeworkId = savedId(report, "taf");
  // The upper-case key is tried only when the lower-case one gave no identifier. Finding neither
  // is not an error: the field just stays unset.
  if (!result.homeworkId) result.homeworkId = savedId(report, "TAF");
  return result;
}

// Changes the page in place and must run after decoding, since it works from the id, kind and name
// already stored in each attachment.
void linkAttachments(CahierPage& page, const SessionHandle& session) {
  auto link = [&session](std::vector<CahierAttachment>& attachments) {
    // decodeAttachment expects Pronote's keys, so a small N, G, L object is rebuilt from the
    // struct and just the resulting url is kept.
    for (auto& a : attachments)
      a.url = decodeAttachment(json{{"N", a.id}, {"G", a.kind}, {"L", a.name}}, session).url;
  };
  for (auto& entry : page.entries) {
    for (auto& content : entry.contents) link(content.attachments);
    for (auto& homework : entry.homework) link(homework.attachments);
  }
}

// `courseId` is taken by value so that it lives in the coroutine frame across the suspensions.
// `session` is a reference, so the caller must keep it alive until the coroutine has finished.
asio::awaitable<CahierPage> teacherCahierLoad(SessionHandle& session, std::string courseId,
                                              int weekNumber) {
  co_await navigateToTab(session, TabLocation::CahierDeTextesSaisie);
  const json answer =
      co_await sendOperation(session, teacherCahierLoadRequest(courseId, weekNumber));
  CahierPage page = decodeCahierPage(answerData(session, answer));
  // The links are added before the page is handed over, as the returned page holds no reference to
  // the session.
  linkAttachments(page, session);
  co_return page;
}

// Makes no navigateToTab call of its own; the tab is named in the request. The whole answer goes
// to the decoder along with its data, because the report can be in either.
asio::awaitable<CahierSaveResult> teacherCahierSave(SessionHandle& session,
                                                    CahierSaveRequest request) {
  const json answer = co_await sendOperation(session, teacherCahierSaveRequest(request));
  co_return decodeCahierSaveResult(answerData(session, answer), answer);
}

}  // namespace brivel::pronote
