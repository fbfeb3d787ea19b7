// What every handler of the sample school shares: the value encodings of answers (references,
// wrapped lists, typed dates) and the checks a strict instance makes on what the client sends.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "demo/instance.hpp"
#include "demo/school.hpp"

namespace brivel::demo {

using json = nlohmann::json;

// Type numbers of the wrapped values the instance writes.
inline constexpr int kTypeDate = 7;
inline constexpr int kTypeWeeks = 8;
inline constexpr int kTypeHtml = 21;
inline constexpr int kTypeList = 24;

// {N, G, L}.
json entity(const std::string& id, int kind, const std::string& label);
json entity(const std::string& id, const std::string& label);
// {_T: 24, V: value}: how answers wrap lists and references.
json wrapped(json value);
json typed(int type, json value);
json typed_day(Day day);
json typed_moment(Moment moment);

// Fails with a server error unless the request's signature names `tab`.
void require_tab(const ServerSession& session, int tab);
// The member `key` of `data`, or a server error naming it.
const json& require_member(const json& data, const char* key);
// The `N` text of the reference under `key` (a server error when missing or not a text).
std::string require_id(const json& data, const char* key);
// The `V` of a typed value (or the value itself) read as a date; a server error when unreadable.
Moment require_moment(const json& data, const char* key);
// Integer member (a server error when missing or not a number).
int require_int(const json& data, const char* key);
// The `N` of a value given as a reference, a wrapped reference or a bare text; empty otherwise.
std::string id_of(const json& value);

// The subject and group of a lesson's service, which every lesson-shaped answer needs.
struct LessonView {
  const Service* service;
  const Subject* subject;
  const Group* group;
};
LessonView view_of(const School& school, const Lesson& lesson);

// Attachments as answers list them ({N, G, L}, links with their `url`).
json attachments_json(const std::vector<Attachment>& attachments);
// Theme names as {N, L, Matiere} items of a subject.
json themes_json(const std::vector<std::string>& themes, const Subject& subject);
// {N, L, couleur, estServiceGroupe} of a lesson's subject.
json subject_json(const LessonView& view);
// {N, L} of the teacher, in a wrapped list.
json teacher_list(const School& school);

// The PDF of a period's report cards: the one of `student` when given, else those of every class.
// Its file name and its link for a session.
std::string report_cards_file_name(const Period& period, const Student* student = nullptr);
std::string report_cards_link(const ServerSession& session, const Period& period,
                              const Student* student = nullptr);

// Registration of each area's functions.
void register_classes_handlers(HandlerRegistry& registry, School& school);
void register_timetable_handlers(HandlerRegistry& registry, School& school);
void register_cahier_handlers(HandlerRegistry& registry, School& school);
void register_resource_handlers(HandlerRegistry& registry, School& school);
void register_discussion_handlers(HandlerRegistry& registry, School& school);
void register_attendance_handlers(HandlerRegistry& registry, School& school);
void register_parameter_handlers(HandlerRegistry& registry, School& school);
// The files behind attachment and document links.
void register_file_handlers(HandlerRegistry& registry, School& school);

}  // namespace brivel::demo
