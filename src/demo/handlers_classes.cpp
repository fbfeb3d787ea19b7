// Classes and groups, services, students and grade book pages of the sample school.
#include <algorithm>

#include "demo/handlers_common.hpp"

namespace brivel::demo {

namespace {

// This tab number is what the class list, service list and grade page requests must carry in their
// signature; ListeEleves is checked against kGradebookTab instead.
constexpr int kGradeEntryTab = 23;
constexpr int kGradebookTab = 13;
constexpr int kTypeGrade = 10;

// The result refers into `school`, so it may be used only while the caller holds school.mutex. The
// error names the key, which differs in case between functions ("ressource", "Ressource").
const Group& require_group(const School& school, const json& data, const char* key) {
  const Group* group = school.find_group(require_id(data, key));
  if (!group) throw ServerError(std::string("Classe ou groupe inconnu : ") + key);
  return *group;
}

// Member names are case-sensitive, hence the `key` parameter: ListeServices passes "Periode" where
// the other handlers rely on the default.
const Period& require_period(const School& school, const json& data, const char* key = "periode") {
  const Period* period = school.find_period(require_id(data, key));
  if (!period) throw ServerError("Période inconnue");
  return *period;
}

json group_ref(const Group& group) {
  return entity(group.id, group.kind, group.name);
}

json class_list(const School& school) {
  // Starting from json::array() makes a school without groups answer with an empty list; a
  // default-constructed json would be null.
  json items = json::array();
  for (const auto& group : school.groups) items.push_back(group_ref(group));
  return {{"listeClassesGroupes", wrapped(std::move(items))}};
}

json period_item(const School& school, const Period& period) {
  json item = entity(period.id, period.kind, period.name);
  // Both bounds count as inside. For a period from day 1 to day 10, day 10 gives A true and closed
  // false, and day 11 gives the reverse. Before the start, both are false.
  item["A"] = period.start <= school.now.day && school.now.day <= period.end;
  item["estEvaluationCloturee"] = period.end < school.now.day;
  return item;
}

json services_of(const School& school, const Group& group) {
  json items = json::array();
  for (const Service* service : school.services_of(group)) {
    // The subject is dereferenced without a test, so each service's subject_id has to name a
    // subject of the school. The teacher is the same on each line because the school holds a
    // single one.
    const Subject* subject = school.find_subject(service->subject_id);
    items.push_back({{"N", service->id},
                     {"G", 0},
                     {"L", service->name},
                     {"matiere", wrapped(entity(subject->id, subject->name))},
                     {"professeur", wrapped(entity(school.teacher.id, school.teacher.name))}});
  }
  return {{"services", wrapped(std::move(items))}};
}

json students_of(const School& school, const Group& group) {
  json items = json::array();
  for (const auto& id : group.student_ids) {
    // The 4 is the same `G` that the discussions handlers use for students. Items keep the order
    // of group.student_ids, and each id there must belong to a student.
    items.push_back(entity(id, 4, school.find_student(id)->name));
  }
  return {{"listeEleves", wrapped(std::move(items))}};
}

// The periods a piece of graded work counts for: its trimester and the year.
json work_periods(const School& school, const GradedWork& work) {
  json periods = json::array();
  for (const auto& period : school.periods) {
    // One test covers both cases, so a work filed directly under the year lists that period once.
    if (period.id == work.period_id || period.kind == 1) {
      periods.push_back(entity(period.id, period.kind, period.name));
    }
  }
  return periods;
}

// Builds the whole page for one service: the service itself, the group's students, the works dated
// in `period`, then the class with its periods. `group` must be the service's own group, which
// PageNotes looks up before calling.
json grade_page(const School& school, const Group& group, const Period& period,
                const Service& service) {
  const Subject* subject = school.find_subject(service.subject_id);
  json service_periods = json::array();
  for (const auto& p : school.periods) {
    json item = entity(p.id, p.kind, p.name);
    item["arrondiEleve"] = typed(kTypeGrade, "0,01");
    item["arrondiClasse"] = typed(kTypeGrade, "0,01");
    service_periods.push_back(std::move(item));
  }
  json page;
  page["service"] =
      wrapped({{"N", service.id},
               {"L", service.name},
               {"matiere",
                wrapped({{"N", subject->id}, {"L", subject->name}, {"couleur", subject->color}})},
               {"professeur", wrapped(entity(school.teacher.id, school.teacher.name))},
               {"classe", wrapped(group_ref(group))},
               {"coefficientGeneral", service.coefficient},
               {"listePeriodes", wrapped(std::move(service_periods))}});
  page["baremeParDefaut"] = typed(kTypeGrade, "20");

  json students = json::array();
  // Incremented before use, so `P` runs from 1 in the order of group.student_ids.
  int position = 0;
  for (const auto& id : group.student_ids) {
    const Student* student = school.find_student(id);
    // The home class is looked up for each student, since `group` may be a teaching group and not
    // the student's class.
    const Group* home = school.class_of(*student);
    json cls = {{"N", home->id}, {"L", home->name}};
    // The start date is written just for a student who has a joining day; for the others the
    // member is absent, not null.
    if (student->joined) cls["datesDebut"] = wrapped(json::array({typed_day(*student->joined)}));
    json item = {{"N", id}, {"L", student->name}, {"P", ++position}, {"classe", wrapped(cls)}};
    if (!student->special_needs.empty()) item["projetsAccompagnement"] = student->special_needs;
    students.push_back(std::move(item));
  }
  page["listeEleves"] = wrapped(std::move(students));

  json works = json::array();
  for (const auto& work : school.graded_works) {
    // Works are picked by their date, both ends included, and not by their period_id. Asking for
    // the year therefore brings in the works of its trimesters, while work_periods still tells
    // which trimester each belongs to.
    if (work.service_id != service.id || work.date < period.start || work.date > period.end) {
      continue;
    }
    json grades = json::array();
    // Only students with a recorded grade appear here. The page's own listeEleves holds the full
    // group, so the two lists can differ in length.
    for (const auto& grade : work.grades) {
      grades.push_back({{"N", grade.student_id},
                        {"L", school.find_student(grade.student_id)->name},
                        {"Note", typed(kTypeGrade, grade.value)}});
    }
    json item = {{"N", work.id},
                 {"date", typed_day(work.date)},
                 {"commentaire", work.comment},
                 {"bareme", typed(kTypeGrade, work.scale)},
                 {"coefficient", work.coefficient},
                 {"verrouille", work.locked},
                 {"listeClasses",
                  wrapped(json::array({{{"N", group.id},
                                        {"L", group.name},
                                        {"listePeriodes", wrapped(work_periods(school, work))}}}))},
                 {"listeEleves", wrapped(std::move(grades))}};
    // An unpublished work has no datePublication member at all.
    if (work.published) item["datePublication"] = typed_day(*work.published);
    works.push_back(std::move(item));
  }
  page["listeDevoirs"] = wrapped(std::move(works));

  json periods = json::array();
  for (const auto& p : school.periods) periods.push_back(period_item(school, p));
  json cls = group_ref(group);
  // The default period is the one the request asked for, while listePeriodes offers all of the
  // school's periods.
  cls["periodeParDefaut"] = wrapped(entity(period.id, period.kind, period.name));
  cls["listePeriodes"] = wrapped(std::move(periods));
  page["listeClasses"] = wrapped(json::array({std::move(cls)}));
  return page;
}

}  // namespace

// Each handler checks the tab, takes the lock, checks the members it needs and then builds its
// answer by value, so nothing refers into the school once the lock is released. The handlers
// capture `school` by reference, so it has to outlive them.
void register_classes_handlers(HandlerRegistry& registry, School& school) {
  registry.add("listeClassesGroupes", [&school](ServerSession& session, const json& data) {
    require_tab(session, kGradeEntryTab);
    std::lock_guard lock(school.mutex);
    // The bootstrap form sends every member null; otherwise the class and period must exist.
    const json& resource = require_member(data, "ressource");
    if (!resource.is_null()) require_group(school, data, "ressource");
    if (!require_member(data, "periode").is_null()) require_period(school, data);
    return class_list(school);
  });
  registry.add("ListeServices", [&school](ServerSession& session, const json& data) {
    require_tab(session, kGradeEntryTab);
    std::lock_guard lock(school.mutex);
    if (require_id(data, "Professeur") != school.teacher.id) {
      throw ServerError("Professeur inconnu");
    }
    // Called just for its check: the period must exist, but the list of services doesn't depend on
    // it.
    require_period(school, data, "Periode");
    return services_of(school, require_group(school, data, "Ressource"));
  });
  registry.add("ListeEleves", [&school](ServerSession& session, const json& data) {
    require_tab(session, kGradebookTab);
    std::lock_guard lock(school.mutex);
    require_period(school, data);
    return students_of(school, require_group(school, data, "ressource"));
  });
  registry.add("PageNotes", [&school](ServerSession& session, const json& data) {
    require_tab(session, kGradeEntryTab);
    std::lock_guard lock(school.mutex);
    const Period& period = require_period(school, data);
    const Group& group = require_group(school, data, "ressource");
    const Service* service = school.find_service(require_id(data, "service"));
    auto taught = school.services_of(group);
    // std::find compares addresses, so this works as long as find_service and services_of point at
    // the same stored Service objects. The null test comes first because an unknown id and a
    // service not taught to this group get the same error.
    if (!service || std::find(taught.begin(), taught.end(), service) == taught.end()) {
      throw ServerError("Service inconnu pour cette classe");
    }
    // A group's service asked from one of its classes shows the group's page.
    return grade_page(school, *school.find_group(service->group_id), period, *service);
  });
}

}  // namespace brivel::demo
