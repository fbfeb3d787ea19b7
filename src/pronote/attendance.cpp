/*
 * Reads and saves the roll call of one course. Pure functions build the two requests and turn the
 * server's sheet into typed students, flags and events; the two coroutines at the end join them to
 * a session. Decoding starts with the columns, since a student's marks make sense only against
 * them. The JSON conversions give the sheet its form for the caller and read back a save request,
 * whose student list passes through unchanged.
 */
#include "pronote/attendance.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

void to_json(json& j, const AttendanceColumn& v) {
  j = json{{"id", v.id}, {"type", v.type}, {"label", v.label}, {"active", v.active}};
  // The key is left out when there is no value, so a reader never meets an explicit null.
  if (!v.genreObservation.is_null()) j["genreObservation"] = v.genreObservation;
}

void to_json(json& j, const AttendanceFlags& v) {
  j = json{{"absence", v.absence},
           {"retard", v.retard},
           {"infirmerie", v.infirmerie},
           {"punition", v.punition},
           {"exclusion", v.exclusion},
           {"dispense", v.dispense},
           {"observations", v.observations},
           {"encouragements", v.encouragements},
           {"defautsCarnet", v.defautsCarnet},
           {"leconNonApprise", v.leconNonApprise},
           {"oubliMateriel", v.oubliMateriel},
           {"travailNonFait", v.travailNonFait}};
}

void to_json(json& j, const AttendanceAbsenceSlot& v) {
  j = json{{"N", v.N}, {"C", v.C}, {"place", v.place}, {"raison", v.raison}};
}

void to_json(json& j, const AttendanceEvent& v) {
  j = json{
      {"id", v.id},     {"type", v.type},    {"placeDebut", v.placeDebut}, {"placeFin", v.placeFin},
      {"open", v.open}, {"tabAbs", v.tabAbs}};
  // Written only when a length is known; a reader must treat a missing key as unknown, not as 0.
  if (v.retardMinutes) j["retardMinutes"] = *v.retardMinutes;
}

void to_json(json& j, const AttendanceStudent& v) {
  j = json{
      {"id", v.id}, {"name", v.name}, {"kind", v.kind}, {"flags", v.flags}, {"events", v.events}};
  if (v.previousAbsenceReason) j["previousAbsenceReason"] = *v.previousAbsenceReason;
}

void to_json(json& j, const AttendanceSaveMetadata& v) {
  j = json{{"placeSaisieDebut", v.placeSaisieDebut},
           {"placeSaisieFin", v.placeSaisieFin},
           {"columns", v.columns},
           {"defaultRetardMinutes", v.defaultRetardMinutes}};
}

void to_json(json& j, const AttendanceSheet& v) {
  j = json{{"students", v.students},
           {"appelDone", v.appelDone},
           {"presentCount", v.presentCount},
           {"totalCount", v.totalCount},
           {"saveMetadata", v.saveMetadata}};
}

// Uses the same keys that from_json below reads, so a change to one has to be made in the other.
void to_json(json& j, const AttendanceSaveRequest& v) {
  j = json{{"courseId", v.courseId},
           {"appelFait", v.appelFait},
           {"date", v.date},
           {"placeSaisieDebut", v.placeSaisieDebut},
           {"placeSaisieFin", v.placeSaisieFin},
           {"students", v.students},
           {"weekNumber", v.weekNumber}};
}

// Fields are filled one after the other, so when the date is refused, v already holds the new
// courseId and appelFait.
void from_json(const json& j, AttendanceSaveRequest& v) {
  v.courseId = text(j, "courseId");
  v.appelFait = flag(j, "appelFait");
  const std::string date = text(j, "date");
  auto day = parseDayKey(date);
  // The refused text is part of the message, so the caller can see which value was wrong.
  if (!day) throw std::invalid_argument("Date invalide: " + date);
  v.date = *day;
  v.placeSaisieDebut = static_cast<int>(integer(j, "placeSaisieDebut"));
  v.placeSaisieFin = static_cast<int>(integer(j, "placeSaisieFin"));
  v.students = requestList(j, "students");
  v.weekNumber = static_cast<int>(integer(j, "weekNumber"));
}

namespace {
// The day of `date` as the server expects it: "d/m/yyyy 0:0:0".
json typedDay(Date date) {
  // Set to local midnight first, so the server gets the calendar day with no time of day in it.
  return typedValue(kTypeDate, encodePronoteDate(localMidnight(date)));
}
}  // namespace

// Only builds the request and touches no session, so the exact arguments can be checked without a
// server.
OperationRequest teacherAttendanceSheetRequest(const json& user, std::string_view courseId,
                                               Date date) {
  return {
      "PageSaisieAbsences",
      json{{"Professeur", user}, {"Ressource", json{{"N", courseId}}}, {"Date", typedDay(date)}},
      TabLocation::AttendanceSheet};
}

OperationRequest teacherAttendanceSaveRequest(const json& user,
                                              const AttendanceSaveRequest& request,
                                              int blocksPerDay) {
  // Reduces a place counted over several days to a place within its day: with 10 blocks per day,
  // 23 becomes 3. When the number of blocks is 0 or negative the place is kept as it is, which
  // also avoids a division by zero.
  const int placeCours =
      blocksPerDay > 0 ? request.placeSaisieDebut % blocksPerDay : request.placeSaisieDebut;
  // Both ends of the range belong to the course, hence the + 1 in dureeCours: places 23 to 24 last
  // 2 blocks. The column and file lists are sent empty, and the students go out exactly as the
  // caller gave them.
  return {"SaisieAbsences",
          json{{"cours", json{{"N", request.courseId}, {"G", 0}}},
               {"appelFait", request.appelFait},
               {"numeroSemaine", request.weekNumber},
               {"placeSaisieDebut", request.placeSaisieDebut},
               {"placeSaisieFin", request.placeSaisieFin},
               {"placeCours", placeCours},
               {"dureeCours", request.placeSaisieFin - request.placeSaisieDebut + 1},
               {"professeur", user},
               {"date", typedDay(request.date)},
               {"listeColonnes", json::array()},
               {"listeEleves", request.students},
               {"listeFichiers", json::array()}},
          TabLocation::AttendanceSheet};
}

namespace {

// False, 0, the empty string and null count as false. Everything else counts as true, including
// the string "0" and empty arrays or objects.
bool truthy(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.is_null();
}

// Accepts either spelling of a key. The capitalised one wins when both are there.
int placeOf(const json& item, std::string_view upper, std::string_view lower) {
  if (has(item, upper)) return static_cast<int>(integer(item, upper));
  return static_cast<int>(integer(item, lower));
}

AttendanceEvent decodeEvent(const json& item) {
  AttendanceEvent e;
  e.id = text(item, "N");
  e.type = static_cast<int>(integer(item, "G"));
  e.placeDebut = placeOf(item, "PlaceDebut", "placeDebut");
  e.placeFin = placeOf(item, "PlaceFin", "placeFin");
  // Goes through truthy() because this field is accepted as a boolean, a number or a string alike.
  e.open = truthy(member(item, "EstOuverte"));
  for (const auto& slot : listOf(item, "tabAbs"))
    e.tabAbs.push_back({text(slot, "N"), text(slot, "C"), static_cast<int>(integer(slot, "place")),
                        static_cast<int>(integer(slot, "raison"))});
  // Left unset when the key is missing, so an unknown length is not mistaken for 0 minutes.
  if (has(item, "dureeRetard")) e.retardMinutes = static_cast<int>(integer(item, "dureeRetard"));
  return e;
}

// The first observation column whose lower-case label contains `word`.
const AttendanceColumn* observationColumn(const std::vector<AttendanceColumn>& columns,
                                          std::string_view word) {
  // The first match wins, so the order of the columns matters when two labels contain the word.
  // The result points into `columns` and is valid only while that vector is left unchanged.
  for (const auto& c : columns)
    if (c.type == 45 && lowerCase(c.label).find(word) != std::string::npos) return &c;
  return nullptr;
}

// Works in two steps: it collects the id and type of each marked column, then answers each flag
// either by type or by looking for a column with a given word in its label.
AttendanceFlags flagsOf(const json& student, const std::vector<AttendanceColumn>& columns) {
  std::vector<std::string> markedIds;
  std::vector<int> markedTypes;
  for (const auto& marked : listOf(student, "listeColonnes")) {
    std::string id = text(marked, "N");
    // -1 stands for a mark that carries no type of its own.
    int type = static_cast<int>(integer(marked, "G", -1));
    // Such a mark takes the type of the sheet column with the same id. If there is none it stays
    // -1, which matches none of the types tested below; its id can still match.
    if (type < 0) {
      auto column = std::find_if(columns.begin(), columns.end(),
                                 [&](const AttendanceColumn& c) { return c.id == id; });
      if (column != columns.end()) type = column->type;
    }
    markedIds.push_back(std::move(id));
    markedTypes.push_back(type);
  }
  auto hasType = [&](int type) {
    return std::find(markedTypes.begin(), markedTypes.end(), type) != markedTypes.end();
  };
  // A null column, meaning the sheet has no such label, gives false.
  auto hasColumn = [&](const AttendanceColumn* column) {
    return column && std::find(markedIds.begin(), markedIds.end(), column->id) != markedIds.end();
  };
  const AttendanceColumn* carnet = observationColumn(columns, "carnet");
  // Tried only when no label contains "carnet"; a sheet with both words uses the "carnet" column.
  if (!carnet) carnet = observationColumn(columns, "carte");

  AttendanceFlags f;
  // These six depend on the type number alone and ignore labels. The six after them look up a
  // column by label, so they stay false when the label is worded differently.
  f.absence = hasType(13);
  f.retard = hasType(14);
  f.infirmerie = hasType(21);
  f.punition = hasType(41);
  f.exclusion = hasType(15);
  f.dispense = hasType(40);
  f.observations = hasColumn(observationColumn(columns, "observation"));
  f.encouragements = hasColumn(observationColumn(columns, "encouragement"));
  f.defautsCarnet = hasColumn(carnet);
  f.leconNonApprise = hasColumn(observationColumn(columns, "leçon"));
  f.oubliMateriel = hasColumn(observationColumn(columns, "matériel"));
  f.travailNonFait = hasColumn(observationColumn(columns, "travail"));
  return f;
}

}  // namespace

AttendanceSheet decodeAttendanceSheet(const json& data) {
  AttendanceSheet sheet;
  auto& meta = sheet.saveMetadata;
  // Has to run before the students are read, because flagsOf() looks their marks up in
  // meta.columns.
  for (const auto& c : listOf(data, "ListeColonnes")) {
    const json& observation = member(c, "genreObservation");
    meta.columns.push_back({text(c, "N"), static_cast<int>(integer(c, "G")), text(c, "L"),
                            flag(c, "A", true), observation});
  }
  meta.placeSaisieDebut = static_cast<int>(integer(data, "placeSaisieDebut"));
  meta.placeSaisieFin = static_cast<int>(integer(data, "placeSaisieFin"));
  // Falls back to 5, the same default as the field in the header.
  meta.defaultRetardMinutes = static_cast<int>(integer(data, "DureeRetard", 5));

  for (const auto& s : listOf(data, "ListeEleves")) {
    AttendanceStudent student;
    student.id = text(s, "N");
    student.name = text(s, "L");
    student.kind = static_cast<int>(integer(s, "G", 4));
    student.flags = flagsOf(s, meta.columns);
    // An empty reason is treated as none, so previousAbsenceReason never holds an empty string.
    std::string reason = text(s, "motifAbsentAuPrecedentCoursJournee");
    if (!reason.empty()) student.previousAbsenceReason = std::move(reason);
    for (const auto& e : listOf(s, "ListeAbsences")) student.events.push_back(decodeEvent(e));
    // Moved only once the student is complete; `student` must not be read after this line.
    sheet.students.push_back(std::move(student));
  }
  sheet.totalCount = static_cast<int>(sheet.students.size());
  // Derived from the absence flag alone: of 25 students with 2 marked absent, 23 are present, and
  // a late student counts among them.
  sheet.presentCount = sheet.totalCount - static_cast<int>(std::count_if(
                                              sheet.students.begin(), sheet.students.end(),
                                              [](const auto& s) { return s.flags.absence; }));
  return sheet;
}

asio::awaitable<AttendanceSheet> teacherAttendanceSheet(SessionHandle& session,
                                                        std::string courseId, Date date) {
  // The tab is opened before the sheet is requested, and each step waits for the one before.
  // `session` is a reference, so it has to outlive the coroutine, while courseId is a copy that
  // survives the suspension here.
  co_await navigateToTab(session, TabLocation::AttendanceSheet);
  const json answer = co_await sendOperation(
      session, teacherAttendanceSheetRequest(userResourceRef(session), courseId, date));
  co_return decodeAttendanceSheet(answerData(session, answer));
}

// The request is taken by value and so lives in the coroutine while the send is pending. The
// server's answer is not looked at; a failure reaches the caller only as an exception from
// sendOperation.
asio::awaitable<void> teacherAttendanceSave(SessionHandle& session, AttendanceSaveRequest request) {
  co_await sendOperation(session, teacherAttendanceSaveRequest(userResourceRef(session), request,
                                                               session.instance.blocksPerDay));
}

}  // namespace brivel::pronote
