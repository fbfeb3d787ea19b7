// Roll-call sheets of a course (reading and saving) and students' report cards.
#include <algorithm>

#include "demo/handlers_common.hpp"
#include "demo/school_report.hpp"

namespace brivel::demo {

namespace {

// Tab numbers handed to require_tab before a handler locks the school: this one for report cards
// and their PDF, the next one for roll calls.
constexpr int kGradebookTab = 13;
constexpr int kAttendanceTab = 113;
// Type tag given to typed() for averages and coefficients. It is not an event type, unlike the two
// constants below, which are compared with the type of marks and columns.
constexpr int kTypeGrade = 10;
constexpr int kLateness = 14;
constexpr int kObservation = 45;
// Used twice: sent with the sheet as DureeRetard, and stored for a lateness whose request leaves
// out dureeRetard.
constexpr int kDefaultLateMinutes = 5;

// A canceled lesson is refused with the same error as an unknown one. The reference points into
// the school, so callers use it while they hold the school's mutex.
const Lesson& require_course(const School& school, const std::string& id) {
  const Lesson* lesson = school.find_lesson(id);
  if (!lesson || lesson->canceled) throw ServerError("Cours introuvable");
  return *lesson;
}

// The key is a parameter because the two requests spell it differently: "Professeur" when the
// sheet is read, "professeur" when it is saved.
void require_teacher(const School& school, const json& data, const char* key) {
  if (require_id(data, key) != school.teacher.id) throw ServerError("Professeur inconnu");
}

// Compares the day alone, so the time of day in the request has no effect.
void require_day(const json& data, const char* key, const Lesson& lesson) {
  if (require_moment(data, key).day != lesson.day) {
    throw ServerError("Le cours n'a pas lieu à cette date");
  }
}

// The students on the roll of a lesson: those of its class or group who had joined by then.
std::vector<const Student*> roll_of(const School& school, const Lesson& lesson) {
  std::vector<const Student*> roll;
  for (const auto& id : view_of(school, lesson).group->student_ids) {
    const Student* student = school.find_student(id);
    // A student without a joining date counts as present from the start. Joining on the very day
    // of the lesson is enough: joined on the 10th, the student is on the roll of the 10th but not
    // on that of the 9th.
    if (!student->joined || *student->joined <= lesson.day) roll.push_back(student);
  }
  return roll;
}

// Whether the student was marked absent in an earlier lesson of the same day.
bool absent_before(const School& school, const Lesson& lesson, const std::string& student) {
  for (const auto& other : school.lessons) {
    // Blocks order the lessons of one day. The strict comparison also leaves out the lesson
    // itself, so an absence marked in the current roll call does not count as an earlier one.
    if (other.day != lesson.day || other.block >= lesson.block) continue;
    auto call = school.roll_calls.find(other.id);
    if (call == school.roll_calls.end()) continue;
    for (const auto& mark : call->second.marks) {
      // Here 13 is a mark type. It has nothing to do with kGradebookTab, which happens to hold the
      // same number.
      if (mark.student_id == student && mark.type == 13) return true;
    }
  }
  return false;
}

// Builds the JSON of one mark. Its identifier, type and start place appear twice, at the top and
// in the single element of tabAbs, where the type is text: type 14 gives G as 14 and C as "14".
json event_item(const AttendanceMark& mark) {
  json item = {{"N", mark.id},
               {"G", mark.type},
               {"PlaceDebut", mark.place_start},
               {"PlaceFin", mark.place_end},
               {"EstOuverte", mark.open},
               {"tabAbs", json::array({{{"N", mark.id},
                                        {"C", std::to_string(mark.type)},
                                        {"place", mark.place_start},
                                        {"raison", 0}}})}};
  // The key is left out, not sent as null, when the mark has no minutes; apply_student sets them
  // for lateness only.
  if (mark.late_minutes) item["dureeRetard"] = *mark.late_minutes;
  return item;
}

// Builds the whole sheet: the columns, then one item per student on the roll with that student's
// marks. Nothing is written to the school, so reading a sheet does not create a roll call.
json attendance_sheet(const School& school, const Lesson& lesson) {
  json columns = json::array();
  for (const auto& column : school.columns) {
    json item = {{"N", column.id}, {"G", column.type}, {"L", column.label}, {"A", column.active}};
    if (column.observation_kind) item["genreObservation"] = *column.observation_kind;
    columns.push_back(std::move(item));
  }
  // Stands in for a roll call not yet taken. Being static, it outlives the reference bound below,
  // and both branches of the choice are const lvalues, so no roll call is copied.
  static const RollCall kEmpty;
  auto found = school.roll_calls.find(lesson.id);
  const RollCall& call = found == school.roll_calls.end() ? kEmpty : found->second;
  json students = json::array();
  for (const Student* student : roll_of(school, lesson)) {
    json marked = json::array();
    json events = json::array();
    // Fills two lists in step, one entry in each per mark: the columns to tick and the events
    // behind them. A student without marks gets two empty lists.
    for (const auto& mark : call.marks) {
      if (mark.student_id != student->id) continue;
      marked.push_back({{"N", mark.column_id}});
      events.push_back(event_item(mark));
    }
    json item = {{"N", student->id},
                 {"L", student->name},
                 {"G", 4},
                 {"listeColonnes", wrapped(std::move(marked))},
                 {"ListeAbsences", wrapped(std::move(events))}};
    if (absent_before(school, lesson, student->id)) {
      item["motifAbsentAuPrecedentCoursJournee"] = "Motif non encore connu";
    }
    students.push_back(std::move(item));
  }
  return {{"ListeColonnes", wrapped(std::move(columns))},
          {"ListeEleves", wrapped(std::move(students))},
          {"placeSaisieDebut", week_place(lesson)},
          {"placeSaisieFin", week_place(lesson, true)},
          {"DureeRetard", kDefaultLateMinutes}};
}

// The column a new event of `type` marks: the column of that type, or for observations the first
// observation column the student does not have yet (the request names the type only).
const AttendanceColumn& column_for(const School& school, const RollCall& call,
                                   const std::string& student, int type) {
  // Example with two active observation columns A and B: a student who has A gets B, and one who
  // has both leaves the loop and meets the final error. For another type, the first active column
  // decides alone: free, it is returned; taken, the event is refused.
  for (const auto& column : school.columns) {
    if (column.type != type || !column.active) continue;
    bool taken = std::any_of(call.marks.begin(), call.marks.end(), [&](const AttendanceMark& m) {
      return m.student_id == student && m.column_id == column.id;
    });
    if (!taken) return column;
    if (type != kObservation) throw ServerError("Événement déjà saisi pour cet élève");
  }
  throw ServerError("Type d'événement inconnu : " + std::to_string(type));
}

// Applies one student's events, in request order, to the caller's copy of the roll call. Since
// column_for reads the same marks, order matters: deleting a lateness and then creating one works,
// while the reverse is refused because the column is still taken.
void apply_student(School& school, RollCall& call, const Lesson& lesson, const json& entry,
                   const std::vector<const Student*>& roll) {
  std::string id = require_id(entry, "N");
  // Checked against the roll, not the whole school, so a student who joined after the lesson is
  // refused too.
  if (std::none_of(roll.begin(), roll.end(), [&](const Student* s) { return s->id == id; })) {
    throw ServerError("Élève absent de la feuille d'appel : " + id);
  }
  const json& events = require_member(entry, "listeAbsences");
  if (!events.is_array()) throw ServerError("Paramètre invalide : listeAbsences");
  for (const auto& event : events) {
    int op = require_int(event, "E");
    int type = require_int(event, "G");
    if (op == 3) {
      std::string mark_id = require_id(event, "N");
      auto it = std::find_if(call.marks.begin(), call.marks.end(), [&](const AttendanceMark& m) {
        // The mark must agree on identifier, student and type, so an entry for one student cannot
        // delete the mark of another.
        return m.id == mark_id && m.student_id == id && m.type == type;
      });
      if (it == call.marks.end()) throw ServerError("Événement introuvable : " + mark_id);
      call.marks.erase(it);
    } else if (op == 1) {
      const AttendanceColumn& column = column_for(school, call, id, type);
      AttendanceMark mark{school.new_id("EVT"),
                          id,
                          column.id,
                          type,
                          require_int(event, "placeDebut"),
                          require_int(event, "placeFin"),
                          event.value("ouverte", false),
                          std::nullopt};
      // An event has to span the whole lesson, from its first place to its last; a part of the
      // lesson is refused.
      if (mark.place_start != week_place(lesson) || mark.place_end != week_place(lesson, true)) {
        throw ServerError("Places de l'événement hors du cours");
      }
      // For other types late_minutes stays empty, even if the request carries a dureeRetard.
      if (type == kLateness) mark.late_minutes = event.value("dureeRetard", kDefaultLateMinutes);
      call.marks.push_back(std::move(mark));
    } else {
      throw ServerError("Opération inconnue");
    }
  }
}

// Checks that the request describes the lesson as the school knows it, then applies the students'
// events. Students not listed keep their marks.
json save_attendance(School& school, const json& data) {
  const Lesson& lesson = require_course(school, require_id(data, "cours"));
  require_teacher(school, data, "professeur");
  require_day(data, "date", lesson);
  int start = require_int(data, "placeSaisieDebut");
  int end = require_int(data, "placeSaisieFin");
  // Places count blocks through the week and the end is inclusive: places 23 to 24 make a
  // dureeCours of 2. The remainder by kBlocksPerDay gives the position within the day, which
  // placeCours must equal.
  if (require_int(data, "numeroSemaine") != lesson.week || start != week_place(lesson) ||
      end != week_place(lesson, true) ||
      require_int(data, "placeCours") != start % School::kBlocksPerDay ||
      require_int(data, "dureeCours") != end - start + 1) {
    throw ServerError("Le cours ne correspond pas à la saisie");
  }
  const json& done = require_member(data, "appelFait");
  const json& students = require_member(data, "listeEleves");
  if (!done.is_boolean() || !students.is_array()) throw ServerError("Paramètres invalides");
  // Apply to a copy: a refused request leaves the roll call as it was.
  RollCall call = school.roll_calls[lesson.id];
  auto roll = roll_of(school, lesson);
  for (const auto& entry : students) apply_student(school, call, lesson, entry, roll);
  // Taken from the request as it is, so sending false marks a finished roll call as not done.
  call.done = done.get<bool>();
  // Reached only once every entry has been accepted; an error thrown above skips this assignment
  // and the copy is dropped.
  school.roll_calls[lesson.id] = std::move(call);
  return json::object();
}

json average(const std::optional<double>& value) {
  return value ? typed(kTypeGrade, decimal_comma(*value)) : json(nullptr);
}

json report_card_page(const School& school, const Student& student, const Period& period) {
  ReportCardData card = report_card(school, student, period);
  json general = json::array();
  for (const auto& [heading, text] : card.general) {
    general.push_back({{"Intitule", heading}, {"L", text}});
  }
  json services = json::array();
  for (const auto& line : card.lines) {
    json appraisals = json::array();
    for (const auto& text : line.appraisals) appraisals.push_back({{"L", text}});
    json teachers = json::array();
    for (const auto& [name, id] : line.teachers) teachers.push_back(entity(id, 3, name));
    json item = {{"Matiere", wrapped({{"N", line.subject.id},
                                      {"L", line.subject.name},
                                      {"couleur", line.subject.color}})},
                 {"SurMatiere", wrapped(line.subject_group)},
                 {"Coefficient", typed(kTypeGrade, std::to_string(line.coefficient))},
                 {"ListeAppreciations", wrapped(std::move(appraisals))},
                 {"ListeProfesseurs", wrapped(std::move(teachers))}};
    // Pairs each JSON key with a pointer to its value in the line, so the four averages share one
    // loop. The pointers hold only while this line of the card exists.
    const std::pair<const char*, const std::optional<double>*> averages[] = {
        {"MoyenneEleve", &line.student},
        {"MoyenneClasse", &line.class_average},
        {"MoyenneSup", &line.max},
        {"MoyenneInf", &line.min}};
    for (const auto& [key, value] : averages) {
      // A missing average leaves its key out of the item, so the null that average() can return
      // does not appear here.
      if (*value) item[key] = average(*value);
    }
    services.push_back(std::move(item));
  }
  return {
      {"ObjetListeAppreciations", wrapped({{"ListeAppreciations", wrapped(std::move(general))}})},
      {"graphe", card.graph},
      {"ListeServices", wrapped(std::move(services))}};
}

const Period& require_period(const School& school, const json& data) {
  const Period* period = school.find_period(require_id(data, "periode"));
  if (!period) throw ServerError("Période inconnue");
  return *period;
}

// Order of the checks: the period must exist, and both "eleve" and "classe" must be present, even
// when no student is chosen.
json report_card_answer(const School& school, const json& data) {
  const Period& period = require_period(school, data);
  const json& who = require_member(data, "eleve");
  const json& cls = require_member(data, "classe");
  // No student chosen is an ordinary answer, not an error. The PageBulletins handler recognises it
  // by its "message" key and then does not record a report card.
  if (id_of(who).empty()) return {{"message", "Veuillez sélectionner un élève."}};
  const Student* student = school.find_student(id_of(who));
  if (!student) throw ServerError("Élève inconnu");
  // An empty class identifier skips the check. Otherwise it must be the student's own class or a
  // group listing the student: a student of class A sent with class B passes only if B is found as
  // such a group.
  if (!id_of(cls).empty() && id_of(cls) != student->class_id) {
    // A group may be given in place of the class when the student belongs to it.
    const Group* group = school.find_group(id_of(cls));
    if (!group || std::find(group->student_ids.begin(), group->student_ids.end(), student->id) ==
                      group->student_ids.end()) {
      throw ServerError("L'élève n'appartient pas à cette classe");
    }
  }
  return report_card_page(school, *student, period);
}

}  // namespace

// The handlers keep a reference to the school, so it must outlive the registry. Each one locks the
// school's mutex itself, because the helpers above read and change the school without locking.
void register_attendance_handlers(HandlerRegistry& registry, School& school) {
  registry.add("PageSaisieAbsences", [&school](ServerSession& session, const json& data) {
    require_tab(session, kAttendanceTab);
    std::lock_guard lock(school.mutex);
    require_teacher(school, data, "Professeur");
    const Lesson& lesson = require_course(school, require_id(data, "Ressource"));
    require_day(data, "Date", lesson);
    return attendance_sheet(school, lesson);
  });
  registry.add("SaisieAbsences", [&school](ServerSession& session, const json& data) {
    require_tab(session, kAttendanceTab);
    std::lock_guard lock(school.mutex);
    return save_attendance(school, data);
  });
  registry.add("PageBulletins", [&school](ServerSession& session, const json& data) {
    require_tab(session, kGradebookTab);
    std::lock_guard lock(school.mutex);
    json answer = report_card_answer(school, data);
    // The PDF generated next is the one of the report card on screen.
    if (!answer.contains("message")) {
      // Stores identifiers, not pointers, so GenerationPDF looks the student up again under its
      // own lock.
      session.state["bulletin"] = {{"periode", require_id(data, "periode")},
                                   {"eleve", id_of(require_member(data, "eleve"))}};
    }
    return answer;
  });
  registry.add("GenerationPDF", [&school](ServerSession& session, const json& data) {
    require_tab(session, kGradebookTab);
    std::lock_guard lock(school.mutex);
    const Period& period = require_period(school, data);
    if (require_int(data, "genreGenerationPDF") != 2 ||
        !require_member(data, "options").is_object()) {
      throw ServerError("Génération impossible");
    }
    const Student* shown = nullptr;
    // The remembered student counts only for the same period. After viewing period P1, a PDF asked
    // for P2 passes a null student to report_cards_link.
    if (auto it = session.state.find("bulletin");
        it != session.state.end() && it->value("periode", "") == period.id) {
      shown = school.find_student(it->value("eleve", ""));
    }
    return json{{"url", wrapped(report_cards_link(session, period, shown))}};
  });
}

}  // namespace brivel::demo
