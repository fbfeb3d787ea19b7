// The cahier de textes entry form of a course: reading it and saving the teacher's edits.
#include <algorithm>

#include "demo/handlers_common.hpp"

namespace brivel::demo {

namespace {

constexpr int kCahierTab = 28;
// Values of the "E" field of each item in a save. They must stay contiguous, since operation_of
// accepts whatever lies between the first and the last.
enum Operation { kCreate = 1, kModify = 2, kDelete = 3 };

// Gives JSON null for no lesson. cahier_page tests the pointer first and leaves the key out
// instead.
json course_link(const School& school, const Lesson* lesson) {
  if (!lesson) return nullptr;
  return wrapped({{"N", lesson->id},
                  {"NumeroSemaine", lesson->week},
                  {"date", typed_moment(school.lesson_start(*lesson))}});
}

// Turns a stored entry into the form's JSON: its contents, its homework, then the fields of the
// entry with the lesson's times and subject.
json entry_item(const School& school, const Lesson& lesson, const CahierEntry& entry) {
  LessonView view = view_of(school, lesson);
  json contents = json::array();
  for (const auto& c : entry.contents) {
    json themes = json::array();
    for (const auto& name : c.themes) themes.push_back({{"L", name}});
    contents.push_back({{"N", c.id},
                        {"descriptif", typed(kTypeHtml, c.description)},
                        {"categorie", wrapped({{"N", c.category_id},
                                               {"G", c.category_kind},
                                               {"L", c.category_label},
                                               {"libelleIcone", c.category_label}})},
                        {"ListeThemes", wrapped(std::move(themes))},
                        {"parcoursEducatif", c.educational_path},
                        {"ListePieceJointe", attachments_json(c.attachments)}});
  }
  // The size of the whole group, repeated for each homework, including those not meant for all
  // students.
  int class_size = static_cast<int>(view.group->student_ids.size());
  json homework = json::array();
  for (const auto& h : entry.homework) {
    homework.push_back({{"N", h.id},
                        {"descriptif", typed(kTypeHtml, h.description)},
                        {"PourLe", typed_day(h.due)},
                        {"DonneLe", typed_day(h.given)},
                        {"niveauDifficulte", h.difficulty},
                        {"duree", h.duration},
                        {"estProfDuCours", true},
                        {"pourTousLesEleves", h.for_all},
                        {"nbrFaitsSelonEleve", h.done_count},
                        {"nbrRendus", h.submitted_count},
                        {"nbrEleves", class_size},
                        {"Matiere", wrapped(entity(view.subject->id, view.subject->name))},
                        {"CouleurFond", view.subject->color},
                        {"nomPublic", view.group->name},
                        {"ListePieceJointe", attachments_json(h.attachments)}});
  }
  return {{"N", entry.id},
          {"cours", wrapped({{"N", lesson.id}})},
          {"verrouille", entry.locked},
          {"publie", entry.published},
          {"noteProchaineSeance", entry.note_next_session},
          {"commentairePrive", entry.private_comment},
          {"Matiere", wrapped(entity(view.subject->id, view.subject->name))},
          {"CouleurFond", view.subject->color},
          {"listeProfesseurs", teacher_list(school)},
          {"Date", typed_moment(school.lesson_start(lesson))},
          {"DateFin", typed_moment(school.lesson_end(lesson))},
          {"listeContenus", wrapped(std::move(contents))},
          {"ListeTravailAFaire", wrapped(std::move(homework))}};
}

// Gathers what the form needs for one lesson, whether or not an entry exists. Nothing is created
// here; a missing entry gives an empty list.
json cahier_page(const School& school, const Lesson& lesson) {
  LessonView view = view_of(school, lesson);
  const Lesson* next = school.next_lesson(lesson);
  // Proposed due day: that of the next lesson, or one week later when there is none. A last lesson
  // on the 3rd proposes the 10th.
  Day homework_day = next ? next->day : lesson.day + std::chrono::days{7};
  json entries = json::array();
  // The map is keyed by lesson, so the list holds one entry at most.
  if (auto it = school.cahier.find(lesson.id); it != school.cahier.end()) {
    entries.push_back(entry_item(school, lesson, it->second));
  }
  json periods = json::array();
  for (const auto& period : school.periods) {
    periods.push_back({{"N", period.id},
                       {"L", period.name},
                       {"debut", typed_day(period.start)},
                       {"fin", typed_day(period.end)}});
  }
  json page = {
      {"DateCoursDeb", typed_moment(school.lesson_start(lesson))},
      {"DateCoursFin", typed_moment(school.lesson_end(lesson))},
      {"DateTravailAFaire", typed_day(homework_day)},
      {"dateCoursSuivantTAF", typed_day(homework_day)},
      {"listeCahiersDeTexte", wrapped(std::move(entries))},
      {"servicesDevoir", wrapped(json::array({{{"N", view.service->id},
                                               {"L", view.subject->name},
                                               {"preferentiel", true},
                                               {"listePeriodes", wrapped(std::move(periods))}}}))},
      {"listeClasses",
       wrapped(json::array({entity(view.group->id, view.group->kind, view.group->name)}))},
  };
  // The neighbouring lessons appear only when they exist; the first lesson has no CoursPrecedent
  // key and the last no CoursSuivant.
  if (next) page["CoursSuivant"] = course_link(school, next);
  if (const Lesson* previous = school.previous_lesson(lesson)) {
    page["CoursPrecedent"] = course_link(school, previous);
  }
  return page;
}

// Finds the lesson of a request for both handlers, refusing a canceled one. The week must match
// too, so a request built for another week is not applied to this lesson.
const Lesson& require_lesson(const School& school, const json& data) {
  const Lesson* lesson = school.find_lesson(require_id(data, "cours"));
  if (!lesson || lesson->canceled) throw ServerError("Cours introuvable");
  if (require_int(data, "numeroSemaine") != lesson->week) {
    throw ServerError("Le cours n'a pas lieu la semaine demandée");
  }
  return *lesson;
}

// Rejects numbers outside the enum, so callers that have handled creation and deletion can treat
// the rest as a modification.
int operation_of(const json& item) {
  int op = require_int(item, "E");
  if (op < kCreate || op > kDelete) throw ServerError("Opération inconnue");
  return op;
}

// Expects an object whose "_T" is kTypeHtml and whose "V" is a string, the form in which a
// description is sent. Plain text is refused with the name of the key.
std::string formatted_text(const json& item, const char* key) {
  const json& value = require_member(item, key);
  if (!value.is_object() || value.value("_T", 0) != kTypeHtml || !value["V"].is_string()) {
    throw ServerError(std::string("Texte mis en forme attendu : ") + key);
  }
  return value["V"].get<std::string>();
}

std::vector<std::string> theme_names(const json& item) {
  std::vector<std::string> names;
  // The conditional yields a temporary array, kept alive by the const reference until the function
  // returns. A request without the list gives no themes.
  const json& themes = item.contains("ListeThemes") ? item["ListeThemes"] : json::array();
  for (const auto& theme : themes) {
    // A theme may come as a bare string or as an object with its name under "L"; other shapes are
    // skipped without an error.
    if (theme.is_string()) names.push_back(theme.get<std::string>());
    if (theme.is_object() && theme.contains("L")) names.push_back(theme["L"].get<std::string>());
  }
  return names;
}

// Finds the item of `items` whose id the request names, or fails: a modification or a deletion
// of something that does not exist is refused rather than silently ignored.
template <typename T>
typename std::vector<T>::iterator require_item(std::vector<T>& items, const json& item) {
  std::string id = id_of(item);
  auto it = std::find_if(items.begin(), items.end(), [&](const T& x) { return x.id == id; });
  if (it == items.end()) throw ServerError("Élément introuvable : " + id);
  // An iterator, not a reference, because deletions pass it straight to erase.
  return it;
}

// The item a create or a modification names: a new one with a fresh identifier, or the existing
// one (a server error when it does not exist).
template <typename T>
T& created_or_existing(School& school, std::vector<T>& items, const json& item, int op,
                       std::string_view prefix) {
  if (op != kCreate) return *require_item(items, item);
  // The reference is good until the vector next grows, so callers finish with one item before they
  // add another. The new item is already in the list while its fields are being checked; if a
  // check throws, the handler's restored copy removes it.
  T& created = items.emplace_back();
  created.id = school.new_id(prefix);
  return created;
}

// Applies one save request directly to the school's cahier. The caller must hold the mutex and
// undo the changes if apply throws, as the handler below does. An object serves one request, since
// the uploads and the reported identifiers belong to it.
class CahierSave {
 public:
  CahierSave(School& school, const Lesson& lesson, const json& data)
      : school_(school), lesson_(lesson) {
    const json& files = data.contains("ListeFichiers") ? data["ListeFichiers"] : json::array();
    // Must be filled before apply runs: apply_attachments accepts a new file only if its
    // identifier is found here.
    for (const auto& file : files) uploads_[id_of(file)] = file.value("L", "");
  }

  // Runs the entries in order, then reports the last content and the last homework created or
  // modified. Creating CNT-a and then modifying CNT-b reports CNT-b; deletions report nothing, so
  // the report may be an empty object.
  json apply(const json& entries) {
    if (!entries.is_array()) throw ServerError("Paramètre invalide : ListeCahierDeTextes");
    for (const auto& item : entries) apply_entry(item);
    json report = json::object();
    if (!content_id_.empty()) report["contenu"] = wrapped({{"N", content_id_}});
    if (!homework_id_.empty()) report["taf"] = wrapped({{"N", homework_id_}});
    return {{"RapportSaisie", std::move(report)}};
  }

 private:
  // Keeps at most one entry per lesson. A creation needs the place to be free, while the other
  // operations need the stored entry to have the identifier they name. Deleting and then creating
  // in one request therefore works, but two creations fail at the second.
  void apply_entry(const json& item) {
    int op = operation_of(item);
    auto existing = school_.cahier.find(lesson_.id);
    if (op == kCreate) {
      if (existing != school_.cahier.end())
        throw ServerError("Le cours a déjà un cahier de textes");
      existing = school_.cahier.emplace(lesson_.id, CahierEntry{}).first;
      existing->second.id = school_.new_id("CDT");
      existing->second.lesson_id = lesson_.id;
    } else if (existing == school_.cahier.end() || existing->second.id != id_of(item)) {
      throw ServerError("Cahier de textes introuvable");
    }
    CahierEntry& entry = existing->second;
    // Tested before the deletion and the edits, so a locked entry can be neither removed nor
    // changed.
    if (entry.locked) throw ServerError("Le cahier de textes est verrouillé");
    if (op == kDelete) {
      school_.cahier.erase(existing);
      // The erase has just destroyed what the entry reference points to, so nothing below may run.
      return;
    }
    // A field missing from the request keeps its stored value. Contents and homework differ: in a
    // listed item, missing optional fields go back to defaults, and items not listed stay
    // untouched.
    entry.published = item.value("Publie", entry.published);
    entry.note_next_session = item.value("noteProchaineSeance", entry.note_next_session);
    entry.private_comment = item.value("commentairePrive", entry.private_comment);
    for (const auto& content : item.value("Contenus", json::array())) apply_content(entry, content);
    for (const auto& work : item.value("ListeTravauxAFaire", json::array())) {
      apply_homework(entry, work);
    }
  }

  // Creates, rewrites or deletes one content. The description is required even for a modification,
  // and the themes are replaced as a whole, while attachments change one operation at a time.
  void apply_content(CahierEntry& entry, const json& item) {
    int op = operation_of(item);
    if (op == kDelete) {
      entry.contents.erase(require_item(entry.contents, item));
      return;
    }
    CahierContent* content = &created_or_existing(school_, entry.contents, item, op, "CNT");
    content->description = formatted_text(item, "Descriptif");
    const json& category = item.value("Categorie", json::object());
    // "0" stands for no category, whether the request omits it or sends an empty identifier.
    content->category_id = id_of(category).empty() ? "0" : id_of(category);
    content->category_kind = category.value("G", 0);
    // The label comes from the table below, not from the request, so it stays consistent with the
    // identifier.
    content->category_label = category_label(content->category_id);
    content->educational_path = item.value("parcoursEducatif", -1);
    content->themes = theme_names(item);
    apply_attachments(content->attachments, item);
    content_id_ = content->id;
  }

  // Works like apply_content, with a due day to check. The counts of work done and submitted are
  // not touched, so a modification keeps them.
  void apply_homework(CahierEntry& entry, const json& item) {
    int op = operation_of(item);
    if (op == kDelete) {
      entry.homework.erase(require_item(entry.homework, item));
      return;
    }
    CahierHomework* work = &created_or_existing(school_, entry.homework, item, op, "TAF");
    // Set at creation only; a later modification keeps the original day.
    if (op == kCreate) work->given = lesson_.day;
    work->description = formatted_text(item, "Descriptif");
    work->due = require_moment(item, "Date").day;
    // The day of the lesson itself is allowed: for a lesson on the 10th, homework due on the 10th
    // passes and on the 9th is refused. The item already holds the new values by then, and the
    // handler's copy undoes them.
    if (work->due < lesson_.day) throw ServerError("La date du travail précède le cours");
    work->difficulty = item.value("niveauDifficulte", 0);
    work->duration = item.value("duree", 0);
    work->return_kind = item.value("genreRendu", 0);
    work->for_all = item.value("estPourTous", true);
    work->themes = theme_names(item);
    apply_attachments(work->attachments, item);
    homework_id_ = work->id;
  }

  // Adds or removes attachments; those the request does not mention stay, and a modification
  // changes nothing.
  void apply_attachments(std::vector<Attachment>& attachments, const json& item) {
    for (const auto& file : item.value("ListeDocumentsJoints", json::array())) {
      int op = operation_of(file);
      if (op == kDelete) {
        attachments.erase(require_item(attachments, file));
      } else if (op == kCreate) {
        std::string id = id_of(file);
        std::string name = file.value("L", "");
        // A file must have been uploaded with this save; a link carries its address as name.
        int kind = file.value("G", 1);
        // Kind 0 is a link and needs no upload. A missing "G" counts as 1, a file, so its
        // identifier must be among the uploads of this same request.
        if (kind != 0 && !uploads_.count(id)) throw ServerError("Fichier inconnu : " + name);
        // The attachment gets an identifier of its own, not that of the upload. A later deletion
        // has to name this new one.
        attachments.push_back({school_.new_id("PJ"), name, kind});
      }
    }
  }

  // An identifier outside the table, "0" included, gets an empty label.
  static std::string category_label(const std::string& id) {
    if (id == "CAT-COURS") return "Cours";
    if (id == "CAT-EXO") return "Exercices";
    if (id == "CAT-EVAL") return "Évaluation";
    return "";
  }

  School& school_;
  const Lesson& lesson_;
  std::map<std::string, std::string> uploads_;  // entity id → file name
  // Last content and last homework created or modified, overwritten by each one in turn; empty
  // means there is nothing to report.
  std::string content_id_;
  std::string homework_id_;
};

}  // namespace

// The school is captured by reference and must outlive the registry. Both handlers check the tab,
// lock the mutex and then find the lesson, so the reference to it is used under the lock.
void register_cahier_handlers(HandlerRegistry& registry, School& school) {
  registry.add("PageSaisieCahierDeTextes", [&school](ServerSession& session, const json& data) {
    require_tab(session, kCahierTab);
    std::lock_guard lock(school.mutex);
    return cahier_page(school, require_lesson(school, data));
  });
  registry.add("SaisieCahierDeTextes", [&school](ServerSession& session, const json& data) {
    require_tab(session, kCahierTab);
    std::lock_guard lock(school.mutex);
    const Lesson& lesson = require_lesson(school, data);
    // Work on a copy so that a refused save leaves the school as it was.
    auto before = school.cahier;
    try {
      CahierSave save(school, lesson, data);
      return save.apply(require_member(data, "ListeCahierDeTextes"));
    } catch (...) {
      // The lock was taken outside the try block, so it is still held here and no other handler
      // that locks the mutex sees the partial changes. The error is then passed on unchanged.
      school.cahier = std::move(before);
      throw;
    }
  });
}

}  // namespace brivel::demo
