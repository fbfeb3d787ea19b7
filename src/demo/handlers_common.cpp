/*
 * Builds the JSON pieces that answers are made of, checks the members of a request, and sets up
 * the sample school and its handlers. On the way in, require_member finds a member and the id,
 * date and integer readers build on it, turning bad input into a ServerError. On the way out,
 * entity makes a reference and typed puts a value in a {_T, V} envelope, which the larger helpers
 * nest. Nothing here locks the school's mutex, so a handler has to hold it while passing school
 * data in.
 */
#include "demo/handlers_common.hpp"

#include <chrono>

#include "pronote/values.hpp"

namespace brivel::demo {

json entity(const std::string& id, int kind, const std::string& label) {
  // nlohmann::json turns a list made up of [text, value] pairs into an object, so this is one
  // object and not nested arrays.
  return {{"N", id}, {"G", kind}, {"L", label}};
}

json entity(const std::string& id, const std::string& label) {
  return {{"N", id}, {"L", label}};
}

json wrapped(json value) {
  return typed(kTypeList, std::move(value));
}

json typed(int type, json value) {
  return {{"_T", type}, {"V", std::move(value)}};
}

json typed_day(Day day) {
  return typed(kTypeDate, date_text(day));
}

json typed_moment(Moment moment) {
  return typed(kTypeDate, date_time_text(moment));
}

void require_tab(const ServerSession& session, int tab) {
  const json& signature = session.signature;
  // find runs just on an object, and the test below reads `it` last, once it is known to be valid.
  // A tab sent as text, such as "23", is refused.
  auto it = signature.is_object() ? signature.find("onglet") : signature.end();
  if (!signature.is_object() || it == signature.end() || !it->is_number_integer() ||
      it->get<int>() != tab) {
    throw ServerError("Onglet de la requête invalide (attendu : " + std::to_string(tab) + ")");
  }
}

const json& require_member(const json& data, const char* key) {
  // A null member passes, since only presence counts here. The returned reference points into
  // `data`.
  if (!data.is_object() || !data.contains(key)) {
    throw ServerError(std::string("Paramètre manquant : ") + key);
  }
  return data.at(key);
}

std::string id_of(const json& value) {
  const json* ref = &value;
  // Unwraps one level: {"_T": 24, "V": {"N": "X"}} gives "X". An integer `N` of 12 gives "12", but
  // a bare integer gives an empty id.
  if (ref->is_object() && ref->contains("V") && (*ref)["V"].is_object()) ref = &(*ref)["V"];
  if (ref->is_string()) return ref->get<std::string>();
  if (ref->is_object() && ref->contains("N")) {
    const json& n = (*ref)["N"];
    if (n.is_string()) return n.get<std::string>();
    if (n.is_number_integer()) return std::to_string(n.get<long long>());
  }
  return "";
}

std::string require_id(const json& data, const char* key) {
  std::string id = id_of(require_member(data, key));
  if (id.empty()) throw ServerError(std::string("Référence invalide : ") + key);
  return id;
}

Moment require_moment(const json& data, const char* key) {
  const json& value = require_member(data, key);
  const json& text = value.is_object() && value.contains("V") ? value["V"] : value;
  std::optional<Moment> moment;
  // A value that is not text leaves `moment` empty and so fails like an unreadable date.
  if (text.is_string()) moment = parse_moment(text.get<std::string>());
  if (!moment) throw ServerError(std::string("Date invalide : ") + key);
  return *moment;
}

int require_int(const json& data, const char* key) {
  const json& value = require_member(data, key);
  if (!value.is_number_integer()) throw ServerError(std::string("Nombre attendu : ") + key);
  return value.get<int>();
}

LessonView view_of(const School& school, const Lesson& lesson) {
  // The lesson's service must exist. The view's pointers refer into `school`, so use them under
  // its lock.
  const Service* service = school.find_service(lesson.service_id);
  return {service, school.find_subject(service->subject_id), school.find_group(service->group_id)};
}

json attachments_json(const std::vector<Attachment>& attachments) {
  json items = json::array();
  for (const auto& a : attachments) {
    json item = {{"N", a.id}, {"G", a.kind}, {"L", a.name}};
    // For kind 0 the name doubles as the link target.
    if (a.kind == 0) item["url"] = a.name;
    items.push_back(std::move(item));
  }
  return wrapped(std::move(items));
}

json themes_json(const std::vector<std::string>& themes, const Subject& subject) {
  json items = json::array();
  int index = 0;
  for (const auto& name : themes) {
    // Ids come from the position, counted from 1: the second theme of subject "X" is "THM-X-2".
    // Reordering the themes changes them.
    items.push_back({{"N", "THM-" + subject.id + "-" + std::to_string(++index)},
                     {"L", name},
                     {"Matiere", wrapped(entity(subject.id, subject.name))}});
  }
  return wrapped(std::move(items));
}

json subject_json(const LessonView& view) {
  return wrapped({{"N", view.subject->id},
                  {"L", view.subject->name},
                  {"couleur", view.subject->color},
                  {"estServiceGroupe", view.group->kind == 2}});
}

json teacher_list(const School& school) {
  return wrapped(json::array({entity(school.teacher.id, school.teacher.name)}));
}

void register_school_handlers(HandlerRegistry& registry, School& school) {
  register_parameter_handlers(registry, school);
  register_classes_handlers(registry, school);
  register_timetable_handlers(registry, school);
  register_cahier_handlers(registry, school);
  register_resource_handlers(registry, school);
  register_discussion_handlers(registry, school);
  register_attendance_handlers(registry, school);
  register_file_handlers(registry, school);
}

std::shared_ptr<School> make_sample_school() {
  // The school's wall clock, as the program reads it (its time zone setting, BRIVEL_NOW).
  const pronote::Date now = pronote::systemNow();
  // Splits the clock into a whole day and the minutes since its midnight, so 14:05 gives 845;
  // seconds are dropped.
  const auto day = std::chrono::floor<std::chrono::days>(now);
  SchoolOptions options;
  options.today = Day(day.time_since_epoch());
  options.now_minutes = static_cast<int>(
      std::chrono::duration_cast<std::chrono::minutes>(now - day).count());
  return std::make_shared<School>(options);
}

}  // namespace brivel::demo
