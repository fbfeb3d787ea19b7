// The teacher's timetable, one week at a time.
#include "demo/handlers_common.hpp"

namespace brivel::demo {

namespace {

constexpr int kTimetableTab = 16;
constexpr int kNormalLesson = 1;

// The week a timetable request asks for: by number, or the week of a start date.
int requested_week(const School& school, const json& data) {
  // Each key is accepted in two spellings. The first one present decides, so a week number wins
  // over a date when a request carries both.
  for (const char* key : {"numeroSemaine", "NumeroSemaine"}) {
    if (data.contains(key)) return require_int(data, key);
  }
  for (const char* key : {"dateDebut", "DateDebut"}) {
    // Only the day of the moment counts; its time is ignored.
    if (data.contains(key)) return school.week_of(require_moment(data, key).day);
  }
  throw ServerError("Paramètre manquant : numeroSemaine");
}

json lesson_item(const School& school, const Lesson& lesson) {
  LessonView view = view_of(school, lesson);
  // G tells the client what each line is: 16 the subject, 3 the teacher, 17 the room, and for the
  // group its own kind. Rooms have no id of their own, so one is made from the name: "B12" becomes
  // "SAL-B12".
  json contents = json::array({
      {{"G", 16}, {"N", view.subject->id}, {"L", view.subject->name}},
      {{"G", 3}, {"N", school.teacher.id}, {"L", school.teacher.name}},
      {{"G", view.group->kind}, {"N", view.group->id}, {"L", view.group->name}},
      {{"G", 17}, {"N", "SAL-" + lesson.room}, {"L", lesson.room}},
  });
  json item = {{"N", lesson.id},
               {"G", kNormalLesson},
               {"place", week_place(lesson)},
               {"duree", lesson.length},
               {"DateDuCours", typed_moment(school.lesson_start(lesson))},
               {"CouleurFond", view.subject->color},
               {"ListeContenus", wrapped(std::move(contents))}};
  // These three members are sent only when they have something to say; an ordinary lesson goes
  // without them.
  if (lesson.canceled) item["estAnnule"] = true;
  if (!lesson.status.empty()) item["Statut"] = lesson.status;
  if (!lesson.memo.empty()) item["memo"] = lesson.memo;
  auto entry = school.cahier.find(lesson.id);
  bool has_entry = entry != school.cahier.end();
  item["AvecCdT"] = has_entry;
  // A test with no entry still gets a cahierDeTextes, carrying estDevoir but no N, while AvecCdT
  // stays false. A lesson with neither gets none, so the presence of the member does not prove
  // that an entry exists.
  if (has_entry || lesson.test) {
    json cdt = {{"estDevoir", lesson.test}};
    if (has_entry) cdt["N"] = entry->second.id;
    item["cahierDeTextes"] = wrapped(std::move(cdt));
  }
  return item;
}

// A week without lessons gives an empty list, not an error. The list of absences is empty for
// every week.
json timetable_week(const School& school, int week) {
  json lessons = json::array();
  for (const Lesson* lesson : school.lessons_of_week(week)) {
    lessons.push_back(lesson_item(school, *lesson));
  }
  return {{"ListeCours", std::move(lessons)},
          {"avecCoursAnnule", true},
          {"absences", {{"listeAbsences", wrapped(json::array())}}}};
}

}  // namespace

void register_timetable_handlers(HandlerRegistry& registry, School& school) {
  registry.add("PageEmploiDuTemps", [&school](ServerSession& session, const json& data) {
    require_tab(session, kTimetableTab);
    std::lock_guard lock(school.mutex);
    // The only timetable served is that of the school's own teacher.
    if (require_id(data, "ressource") != school.teacher.id) {
      throw ServerError("Ressource inconnue");
    }
    // requested_week() runs under the lock too, because turning a date into a week asks the
    // school.
    return timetable_week(school, requested_week(school, data));
  });
}

}  // namespace brivel::demo
