/*
 * Reads one page of a teacher's grade book and turns the server's loosely shaped JSON into typed
 * structures. teacherGrades asks for a given class, period and service and filters the assignments
 * by period; teacherGradesDefault tries several request forms until one yields a page. Both pass
 * the answer to decodeGradesPage, which first learns when students joined their class, so that
 * decodeAssignment can mark grades from before that day.
 */
#include "pronote/grades.hpp"

#include <algorithm>
#include <map>

#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

void to_json(json& j, const GradeCell& v) {
  j = json{{"studentId", v.studentId},
           {"studentName", v.studentName},
           {"value", v.value},
           {"notInClass", v.notInClass}};
}

void to_json(json& j, const GradeAssignment& v) {
  j = json{{"id", v.id},
           {"date", v.date},
           {"name", v.name},
           {"scale", v.scale},
           {"coefficient", v.coefficient},
           {"isLocked", v.isLocked},
           {"periodNames", v.periodNames},
           {"grades", v.grades}};
  // An unset date is left out instead of being written as null; the other optional members of
  // these types are treated alike.
  if (v.publicationDate) j["publicationDate"] = *v.publicationDate;
}

void to_json(json& j, const GradeStudent& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"position", v.position}, {"className", v.className}};
  if (!v.specialNeeds.is_null()) j["specialNeeds"] = v.specialNeeds;
}

void to_json(json& j, const GradePeriodRef& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}};
}

void to_json(json& j, const GradePeriod& v) {
  j = json{
      {"id", v.id}, {"name", v.name}, {"kind", v.kind}, {"active", v.active}, {"closed", v.closed}};
}

void to_json(json& j, const GradeClass& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}, {"periods", v.periods}};
  if (v.defaultPeriod) j["defaultPeriod"] = *v.defaultPeriod;
}

void to_json(json& j, const GradeSubject& v) {
  j = json{{"name", v.name}, {"id", v.id}, {"color", v.color}};
}

void to_json(json& j, const GradeService& v) {
  j = json{{"name", v.name},           {"id", v.id},
           {"subject", v.subject},     {"teacher", v.teacher},
           {"className", v.className}, {"coefficient", v.coefficient}};
}

void to_json(json& j, const RoundingSettings& v) {
  j = json{{"student", v.student}, {"class", v.classRounding}};
}

void to_json(json& j, const GradesPage& v) {
  j = json{{"service", v.service},           {"assignments", v.assignments},
           {"students", v.students},         {"classes", v.classes},
           {"defaultScale", v.defaultScale}, {"roundingSettings", v.roundingSettings}};
  if (v.rawKeys) j["_rawKeys"] = *v.rawKeys;
}

OperationRequest teacherGradesRequest(const json& cls, const json& period, const json& service) {
  return {"PageNotes", json{{"ressource", cls}, {"periode", period}, {"service", service}},
          TabLocation::GradeEntry};
}

// The forms differ only in ressource: an empty object, the teacher, or no such member. Their order
// matters, because teacherGradesDefault stops at the first that yields a page.
std::vector<OperationRequest> teacherGradesDefaultRequests(const json& teacher,
                                                           const json& period) {
  const json empty = json::object();
  return {
      {"PageNotes", json{{"ressource", empty}, {"periode", period}, {"service", empty}},
       TabLocation::GradeEntry},
      {"PageNotes", json{{"ressource", teacher}, {"periode", period}, {"service", empty}},
       TabLocation::GradeEntry},
      {"PageNotes", json{{"periode", period}, {"service", empty}}, TabLocation::GradeEntry},
  };
}

namespace {

// Members of the page are typed values or bare; a list that is not a list counts as empty.
const json& field(const json& j, std::string_view key) {
  return unwrap(member(j, key));
}
const json& listField(const json& j, std::string_view key) {
  // The function returns a reference, so the fallback is static and outlives the call. Otherwise
  // the result may point into j, which then has to live as long as the result is used.
  static const json kEmpty = json::array();
  const json& v = field(j, key);
  return v.is_array() ? v : kEmpty;
}

std::optional<int> dayOf(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  // Keeps the day and drops what follows a space: with the space at index 10, the first 10
  // characters are passed on. Without a space, find gives npos and substr takes the whole text.
  return dayNumber(s.substr(0, s.find(' ')));
}

int kindOf(const json& j, int fallback) {
  return static_cast<int>(integerValue(field(j, "G"), fallback));
}

GradeService decodeService(const json& data) {
  const json& service = field(data, "service");
  const json& subject = field(service, "matiere");
  GradeService out;
  out.name = textValue(field(service, "L"));
  out.id = textValue(field(service, "N"));
  out.subject = {textValue(field(subject, "L")), textValue(field(subject, "N")),
                 textValue(field(subject, "couleur"))};
  out.teacher = textValue(field(field(service, "professeur"), "L"));
  out.className = textValue(field(field(service, "classe"), "L"));
  out.coefficient = passThrough(field(service, "coefficientGeneral"), "1");
  return out;
}

GradeAssignment decodeAssignment(const json& item, const std::map<std::string, int>& joined) {
  GradeAssignment a;
  a.id = text(item, "N");
  for (const auto& cls : listField(item, "listeClasses")) {
    for (const auto& period : listField(cls, "listePeriodes")) {
      std::string name = textValue(field(period, "L"));
      // Several classes can list the same period, so each name is kept once, in order of first
      // appearance. An assignment with only unnamed periods ends up with an empty list, which
      // filterAssignmentsByPeriod keeps.
      if (!name.empty() &&
          std::find(a.periodNames.begin(), a.periodNames.end(), name) == a.periodNames.end())
        a.periodNames.push_back(std::move(name));
    }
  }
  const json& date = field(item, "date");
  a.date = dayKeyText(date);
  std::optional<int> day = dayOf(date);
  a.name = textValue(field(item, "commentaire"));
  a.scale = passThrough(field(item, "bareme"), "20");
  a.coefficient = passThrough(field(item, "coefficient"), "1");
  a.isLocked = flag(item, "verrouille");
  const json& published = field(item, "datePublication");
  if (published.is_string()) a.publicationDate = dayKeyText(published);
  for (const auto& entry : listField(item, "listeEleves")) {
    GradeCell cell{text(entry, "N"), text(entry, "L"), textValue(field(entry, "Note")), false};
    auto join = joined.find(cell.studentId);
    // The comparison is strict: for a student who joined on day 120, work dated 119 is marked and
    // work dated 120 is not. If either day is unknown the mark stays false.
    cell.notInClass = day && join != joined.end() && *day < join->second;
    a.grades.push_back(std::move(cell));
  }
  return a;
}

GradeClass decodeClass(const json& item) {
  GradeClass c;
  c.id = textValue(field(item, "N"));
  c.name = textValue(field(item, "L"));
  c.kind = kindOf(item, 1);
  const json& def = field(item, "periodeParDefaut");
  if (def.is_object() && !def.empty())
    c.defaultPeriod =
        GradePeriodRef{textValue(field(def, "N")), textValue(field(def, "L")), kindOf(def, 2)};
  for (const auto& p : listField(item, "listePeriodes"))
    c.periods.push_back({textValue(field(p, "N")), textValue(field(p, "L")), kindOf(p, 2),
                         flag(p, "A"), flag(p, "estEvaluationCloturee")});
  return c;
}

}  // namespace

GradesPage emptyGradesPage() {
  return GradesPage{};
}

GradesPage decodeGradesPage(const json& data) {
  GradesPage page;
  page.service = decodeService(data);

  // Has to be filled before the assignments are decoded, since decodeAssignment looks students up
  // by id. A student without a readable start day gets no entry and is not marked.
  std::map<std::string, int> joined;
  for (const auto& student : listField(data, "listeEleves")) {
    const json& dates = listField(field(student, "classe"), "datesDebut");
    if (dates.empty()) continue;
    // Only the first start date is used, and an id listed twice keeps the day read last.
    if (auto day = dayOf(unwrap(dates.front()))) joined[text(student, "N")] = *day;
  }

  for (const auto& item : listField(data, "listeDevoirs"))
    page.assignments.push_back(decodeAssignment(item, joined));

  for (const auto& s : listField(data, "listeEleves")) {
    GradeStudent student;
    student.id = text(s, "N");
    student.name = text(s, "L");
    student.position = passThrough(field(s, "P"), 0);
    // Read with member and not field, so a typed wrapper around the value is not taken off here.
    student.specialNeeds = member(s, "projetsAccompagnement");
    student.className = textValue(field(field(s, "classe"), "L"));
    page.students.push_back(std::move(student));
  }

  for (const auto& item : listField(data, "listeClasses"))
    page.classes.push_back(decodeClass(item));

  page.defaultScale = passThrough(field(data, "baremeParDefaut"), "20");
  // Rounding is taken from the service's first period and stands for the whole page; without
  // periods the defaults of "1" remain.
  const json& periods = listField(field(data, "service"), "listePeriodes");
  if (!periods.empty()) {
    page.roundingSettings.student = passThrough(field(periods.front(), "arrondiEleve"), "1");
    page.roundingSettings.classRounding = passThrough(field(periods.front(), "arrondiClasse"), "1");
  }
  return page;
}

void filterAssignmentsByPeriod(GradesPage& page, std::string_view periodName) {
  const std::string wanted = lowerCase(periodName);
  // An assignment goes only if it names periods and none equals the wanted one: with "term 1"
  // wanted, "Term 1" stays and "Term 2" is removed. The page's students and classes are untouched.
  std::erase_if(page.assignments, [&](const GradeAssignment& a) {
    if (a.periodNames.empty()) return false;
    return std::none_of(a.periodNames.begin(), a.periodNames.end(),
                        [&](const std::string& n) { return lowerCase(n) == wanted; });
  });
}

}  // namespace brivel::pronote

namespace brivel::pronote {

asio::awaitable<GradesPage> teacherGrades(SessionHandle& session, EntityRef cls, Period period,
                                          EntityRef service) {
  const json answer =
      co_await sendOperation(session, teacherGradesRequest(cls, periodRef(period), service));
  GradesPage page = decodeGradesPage(answerData(session, answer));
  // The match is on the period's name and not its id, so period.name has to be the text the page
  // uses, apart from case.
  filterAssignmentsByPeriod(page, period.name);
  co_return page;
}

asio::awaitable<GradesPage> teacherGradesDefault(SessionHandle& session, Period period) {
  co_await navigateToTab(session, TabLocation::GradeEntry);
  for (const auto& request :
       teacherGradesDefaultRequests(userResourceRef(session), periodRef(period))) {
    json data;
    try {
      const json answer = co_await sendOperation(session, request);
      data = answerData(session, answer);
    } catch (const std::exception&) {
      // This page form was refused; the next one may be accepted.
      continue;
    }
    // An accepted answer with two members or fewer is not taken as a page, and the next form is
    // tried; one with three or more is decoded.
    if (!data.is_object() || data.size() <= 2) continue;
    GradesPage page = decodeGradesPage(data);
    std::vector<std::string> keys;
    // The object is walked in key order, so the names come out sorted and not in the order the
    // server sent them.
    for (const auto& item : data.items()) keys.push_back(item.key());
    page.rawKeys = std::move(keys);
    co_return page;
  }
  GradesPage empty = emptyGradesPage();
  // An empty list, unlike an unset one, is still written, so the JSON has "_rawKeys": [] when no
  // form gave a page.
  empty.rawKeys = std::vector<std::string>{};
  co_return empty;
}

}  // namespace brivel::pronote
