// Published contents and homework of lessons, one lesson or a range of weeks at a time.
#include <algorithm>
#include <charconv>

#include "demo/handlers_common.hpp"

namespace brivel::demo {

namespace {

// Both handlers below check this tab before they read anything from the school.
constexpr int kResourcesTab = 89;

// A content without a category label is titled with the subject's name, while the label inside
// categorie stays empty, so the two cases can still be told apart in the answer.
json content_item(const CahierContent& content, const LessonView& view) {
  return {{"N", content.id},
          {"L", content.category_label.empty() ? view.subject->name : content.category_label},
          {"descriptif", typed(kTypeHtml, content.description)},
          {"categorie", wrapped({{"N", content.category_id},
                                 {"G", content.category_kind},
                                 {"L", content.category_label}})},
          {"ListePieceJointe", attachments_json(content.attachments)},
          {"ListeThemes", themes_json(content.themes, *view.subject)},
          {"parcoursEducatif", content.educational_path}};
}

// The entry is passed along so that each piece of homework can name the one it belongs to.
// peuRendre is derived from return_kind: 0 means nothing can be handed in, any other value that
// something can.
json homework_item(const CahierHomework& work, const CahierEntry& entry, const LessonView& view) {
  return {{"N", work.id},
          {"Matiere", subject_json(view)},
          {"descriptif", typed(kTypeHtml, work.description)},
          {"CouleurFond", view.subject->color},
          {"TAFFait", false},
          {"PourLe", typed_day(work.due)},
          {"DonneLe", typed_day(work.given)},
          {"ListePieceJointe", attachments_json(work.attachments)},
          {"niveauDifficulte", work.difficulty},
          {"duree", work.duration},
          {"ListeThemes", themes_json(work.themes, *view.subject)},
          {"genreRendu", work.return_kind},
          {"peuRendre", work.return_kind != 0},
          {"cahierDeTextes", wrapped({{"N", entry.id}})}};
}

// The entry's lesson must exist in the school, since the result of the search is dereferenced at
// once. The view resolves the lesson's subject and group once, and every content and homework item
// shares it.
json lesson_resource(const School& school, const CahierEntry& entry) {
  const Lesson& lesson = *school.find_lesson(entry.lesson_id);
  LessonView view = view_of(school, lesson);
  json contents = json::array();
  for (const auto& content : entry.contents) contents.push_back(content_item(content, view));
  json homework = json::array();
  for (const auto& work : entry.homework) homework.push_back(homework_item(work, entry, view));
  json item = {{"N", entry.id},
               {"Date", typed_moment(school.lesson_start(lesson))},
               {"DateFin", typed_moment(school.lesson_end(lesson))},
               {"Matiere", subject_json(view)},
               {"CouleurFond", view.subject->color},
               {"listeProfesseurs", teacher_list(school)},
               {"listeGroupes", wrapped(json::array({entity(view.group->id, view.group->name)}))},
               {"listeContenus", wrapped(std::move(contents))},
               {"ListeTravailAFaire", wrapped(std::move(homework))}};
  // Taken from the first homework in stored order, which is not compared with the others; the
  // member is left out when there is no homework.
  if (!entry.homework.empty()) item["dateTAF"] = typed_day(entry.homework.front().due);
  return item;
}

// "[3..5,9]" → {3, 4, 5, 9}; a server error for anything else.
std::vector<int> week_range(const std::string& text) {
  // Three characters are the least a domain can have, as in "[9]", so "[]" is refused here. The
  // test also keeps the size() - 2 below from wrapping around.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
    throw ServerError("Domaine invalide");
  }
  std::vector<int> weeks;
  // A view into text without its brackets; nothing is copied, and text outlives the loop.
  std::string_view rest(text.data() + 1, text.size() - 2);
  // Takes one part per turn. For "3..5,9" the comma is at 4, so the part is "3..5" and the rest
  // "9"; on the next turn no comma is found, the part is "9" and the rest becomes empty, which
  // ends the loop.
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    auto dots = part.find("..");
    int low = 0, high = 0;
    // True only if the number uses up the whole text, so "3a" and an empty part, as between two
    // commas, both fail.
    auto read = [](std::string_view digits, int& out) {
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
      return error == std::errc{} && end == digits.data() + digits.size();
    };
    // A single week becomes a range of one: the comma expression copies low into high and yields
    // true, and runs only if the number was read. In "3..5" the dots are at 1, so low is read from
    // "3" and high from what follows position 3.
    bool ok = dots == std::string_view::npos
                  ? read(part, low) && (high = low, true)
                  : read(part.substr(0, dots), low) && read(part.substr(dots + 2), high);
    // A domain of a few years at most: anything wider is not a request a client makes.
    if (!ok || high < low || high - low > 200) throw ServerError("Domaine invalide");
    // Overlapping parts leave duplicates, as "[3..5,4]" gives 3, 4, 5, 4. The caller only tests
    // whether a week is present, so no lesson is repeated.
    for (int week = low; week <= high; ++week) weeks.push_back(week);
  }
  return weeks;
}

}  // namespace

void register_resource_handlers(HandlerRegistry& registry, School& school) {
  registry.add("donneesContenusCDT", [&school](ServerSession& session, const json& data) {
    require_tab(session, kResourcesTab);
    std::string id = require_id(data, "cahierDeTextes");
    std::lock_guard lock(school.mutex);
    json lessons = json::array();
    // An unknown identifier is answered with an empty list and not with an error.
    if (const CahierEntry* entry = school.find_entry(id)) {
      lessons.push_back(lesson_resource(school, *entry));
    }
    return json{{"ListeCahierDeTextes", wrapped(std::move(lessons))}};
  });
  registry.add("PageCahierDeTexte", [&school](ServerSession& session, const json& data) {
    require_tab(session, kResourcesTab);
    const json& domain = require_member(data, "domaine");
    // is_object() has to come first, because value() throws a JSON type error on anything but an
    // object.
    if (!domain.is_object() || domain.value("_T", 0) != kTypeWeeks || !domain["V"].is_string()) {
      throw ServerError("Domaine invalide");
    }
    // Parsed before the lock is taken, so a malformed domain is refused without holding up the
    // school.
    std::vector<int> weeks = week_range(domain["V"].get<std::string>());
    std::lock_guard lock(school.mutex);
    json lessons = json::array();
    // Goes through the lessons and not the weeks, so the answer follows the order of the school's
    // lessons however the domain was written.
    for (const auto& lesson : school.lessons) {
      if (std::find(weeks.begin(), weeks.end(), lesson.week) == weeks.end()) continue;
      // The cahier is keyed by lesson id, not by the id of the entry. Lessons without an entry are
      // left out.
      auto entry = school.cahier.find(lesson.id);
      if (entry != school.cahier.end()) lessons.push_back(lesson_resource(school, entry->second));
    }
    return json{{"ListeCahierDeTextes", wrapped(std::move(lessons))}};
  });
}

}  // namespace brivel::demo
