/*
 * Asks the school service for lists of classes, services and students and turns the answers into
 * plain items. The coroutines at the end share one path: a builder shapes the arguments,
 * sendOperation makes the exchange, answerData picks the part to read, and a decoder maps N and L
 * to id and name. Only teacherClassesBootstrap changes tab before sending. The JSON conversions
 * use their own member names, such as id and name, so they cannot read a raw answer.
 */
#include "pronote/classes.hpp"

#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

void to_json(json& j, const ClassListItem& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}};
}
void from_json(const json& j, ClassListItem& v) {
  v.id = text(j, "id");
  v.name = text(j, "name");
  v.kind = static_cast<int>(integer(j, "kind", 1));
}
void to_json(json& j, const ServiceItem& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"subject", v.subject}, {"teacher", v.teacher}};
}
void from_json(const json& j, ServiceItem& v) {
  v.id = text(j, "id");
  v.name = text(j, "name");
  v.subject = text(j, "subject");
  v.teacher = text(j, "teacher");
}
void to_json(json& j, const StudentItem& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}};
}
void from_json(const json& j, StudentItem& v) {
  v.id = text(j, "id");
  v.name = text(j, "name");
  // The fallback is 4 here but 1 for a class, so the two conversions are not interchangeable
  // although both structs have the same members.
  v.kind = static_cast<int>(integer(j, "kind", 4));
}

OperationRequest teacherClassesBootstrapRequest() {
  // Same operation as teacherClassesRequest, but no class or period is chosen yet: all four
  // arguments are sent as explicit nulls.
  return {
      "listeClassesGroupes",
      json{{"palier", nullptr}, {"ressource", nullptr}, {"periode", nullptr}, {"service", nullptr}},
      TabLocation::GradeEntry};
}

namespace {
// The class list and the student list take the same arguments: one class in a period.
json classInPeriod(const json& cls, const json& period) {
  // The class goes in twice, alone and as a one-element list. json::array keeps that list an
  // array, where plain braces around a single value could be read as a copy of it.
  return json{{"ressource", cls},
              {"listeRessources", json::array({cls})},
              {"periode", period},
              {"service", nullptr},
              {"palier", nullptr}};
}
}  // namespace

OperationRequest teacherClassesRequest(const json& cls, const json& period) {
  return {"listeClassesGroupes", classInPeriod(cls, period), TabLocation::GradeEntry};
}

OperationRequest teacherServicesRequest(const json& teacher, const json& cls, const json& period) {
  // These argument names are capitalised, unlike those of classInPeriod. JSON member names are
  // case-sensitive, so the two sets cannot be merged.
  return {"ListeServices",
          json{{"Professeur", teacher},
               {"Ressource", cls},
               {"Periode", period},
               {"Eleve", nullptr},
               {"Pilier", nullptr}},
          TabLocation::GradeEntry};
}

OperationRequest classStudentsRequest(const json& cls, const json& period) {
  return {"ListeEleves", classInPeriod(cls, period), TabLocation::Gradebook};
}

namespace {
// The V of the first of `keys` present in `data`; empty when none is.
const json& firstList(const json& data, std::initializer_list<std::string_view> keys) {
  // The first key found decides, even if its list is empty; later keys are neither tried nor
  // merged. The result is a reference, so `data` must stay alive while a caller loops over it.
  for (auto key : keys) {
    if (has(data, key)) return listOf(data, key);
  }
  return listOf(json(), "");
}

// Returns nullopt only when no key leads to an L, so a caller's fallback does not replace a label
// that is present but empty.
std::optional<std::string> labelInside(const json& item,
                                       std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const json& inner = valueOf(item, key);
    if (has(inner, "L")) return text(inner, "L");
  }
  return std::nullopt;
}
}  // namespace

std::vector<ClassListItem> decodeClassList(const json& data) {
  std::vector<ClassListItem> out;
  for (const auto& item :
       firstList(data, {"listeClassesGroupes", "listeClasses", "listeRessources"}))
    out.push_back({text(item, "N"), text(item, "L"), static_cast<int>(integer(item, "G", 1))});
  return out;
}

std::vector<ServiceItem> decodeServices(const json& data) {
  std::vector<ServiceItem> out;
  for (const auto& item : firstList(data, {"services", "listeServices", "ListeServices"})) {
    // A service labelled "Maths A" whose matiere has the label "Maths" gets the subject "Maths";
    // with no matiere label, the subject is "Maths A" too.
    std::string subject = labelInside(item, {"matiere", "Matiere"}).value_or(text(item, "L"));
    out.push_back({text(item, "N"), text(item, "L"), subject,
                   labelInside(item, {"professeur", "Professeur"}).value_or("")});
  }
  return out;
}

std::vector<StudentItem> decodeStudents(const json& data) {
  std::vector<StudentItem> out;
  for (const auto& item : firstList(data, {"listeEleves", "ListeEleves"}))
    out.push_back({text(item, "N"), text(item, "L"), static_cast<int>(integer(item, "G", 4))});
  return out;
}

}  // namespace brivel::pronote

namespace brivel::pronote {

asio::awaitable<std::vector<ClassListItem>> teacherClassesBootstrap(SessionHandle& session) {
  // Awaited before the request is built and sent, so the session is already on the grade entry tab
  // the request names.
  co_await navigateToTab(session, TabLocation::GradeEntry);
  const json answer = co_await sendOperation(session, teacherClassesBootstrapRequest());
  co_return decodeClassList(answerData(session, answer));
}

// The class and period are taken by value so that they live in the coroutine across its
// suspension. The session is a reference and must outlive the awaited call.
asio::awaitable<std::vector<ClassListItem>> teacherClasses(SessionHandle& session, EntityRef cls,
                                                           Period period) {
  const json answer =
      co_await sendOperation(session, teacherClassesRequest(cls, periodRef(period)));
  co_return decodeClassList(answerData(session, answer));
}

asio::awaitable<std::vector<ServiceItem>> teacherServices(SessionHandle& session, EntityRef cls,
                                                          Period period) {
  // The teacher is not a parameter: the reference comes from the session's own user.
  const json answer = co_await sendOperation(
      session, teacherServicesRequest(userResourceRef(session), cls, periodRef(period)));
  co_return decodeServices(answerData(session, answer));
}

asio::awaitable<std::vector<StudentItem>> classStudents(SessionHandle& session, EntityRef cls,
                                                        Period period) {
  const json answer = co_await sendOperation(session, classStudentsRequest(cls, periodRef(period)));
  co_return decodeStudents(answerData(session, answer));
}

}  // namespace brivel::pronote
