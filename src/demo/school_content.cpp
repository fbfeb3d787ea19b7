// Cahier de textes and roll calls of the sample school.
#include <map>

#include "demo/school_generate.hpp"
#include "demo/school_names.hpp"

namespace brivel::demo {

using namespace std::chrono;

namespace {

// Both bounds can be drawn, and low must not exceed high. Each call advances the shared generator,
// so adding, removing or moving a call changes what is drawn after it.
int uniform(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

}  // namespace

// Needs the lessons, services, groups and current time to be in place. Texts, categories and
// attachments follow from each lesson's rank within its service; only the homework figures are
// drawn at random.
void build_cahier(School& school, std::mt19937& rng) {
  auto topics = names::maths_topics();
  auto homework_texts = names::homework_texts();
  std::map<std::string, int> taught;  // lessons given so far per service
  Day horizon = school.now.day + days{7};
  int attachment_counter = 0;
  for (const auto& lesson : school.lessons) {
    // Skipped lessons do not advance the rank, so a cancellation leaves no gap in the progression.
    // Entries reach one week past today.
    if (lesson.canceled || lesson.day > horizon) continue;
    int index = taught[lesson.service_id]++;
    // Three lessons in a row share a topic: ranks 0 to 2 take the first, 3 to 5 the second, and
    // the list starts over at its end.
    std::string topic(topics[(index / 3) % topics.size()]);
    CahierEntry entry;
    entry.id = "CDT-" + lesson.id;
    entry.lesson_id = lesson.id;
    CahierContent content;
    content.id = "CNT-" + lesson.id;
    // A test overrides the usual rhythm, in which the first lesson on a topic is the course and
    // the next two are exercises.
    if (lesson.test) {
      content.description = "<p>Devoir surveillé : " + topic + "</p>";
      content.category_id = "CAT-EVAL";
      content.category_kind = 3;
      content.category_label = "Évaluation";
    } else if (index % 3 == 0) {
      content.description = "<p><strong>" + topic + "</strong></p><p>Cours : définitions et " +
                            "exemples, à recopier dans le cahier.</p>";
      content.category_id = "CAT-COURS";
      content.category_kind = 1;
      content.category_label = "Cours";
    } else {
      content.description = "<p>" + topic + " : exercices d'application en classe.</p>";
      content.category_id = "CAT-EXO";
      content.category_kind = 2;
      content.category_label = "Exercices";
    }
    content.themes = {topic};
    // Ranks 1, 5, 9 and so on get the file, ranks 3, 10, 17 and so on the link; rank 17 gets both.
    // The shared counter keeps their identifiers distinct.
    if (index % 4 == 1) {
      content.attachments.push_back(
          {"PJ-" + std::to_string(++attachment_counter), "fiche-exercices.pdf", 1});
    }
    if (index % 7 == 3) {
      content.attachments.push_back({"PJ-" + std::to_string(++attachment_counter),
                                     "https://exemple.fr/animation-geometrie", 0});
    }
    entry.contents.push_back(std::move(content));
    if (index % 2 == 0) {
      const Lesson* next = school.next_lesson(lesson);
      CahierHomework work;
      work.id = "TAF-" + lesson.id;
      work.description =
          "<p>" + std::string(homework_texts[(index / 2) % homework_texts.size()]) + "</p>";
      work.given = lesson.day;
      // Due at the next lesson of the service that is not canceled, or a week later when none is
      // left.
      work.due = next ? next->day : lesson.day + days{7};
      work.difficulty = uniform(rng, 1, 3);
      work.duration = 15 * uniform(rng, 1, 3);
      work.return_kind = index % 6 == 0 ? 1 : 0;
      // Only homework already due gets counts. For 25 students, 12 to 25 have done it and, if it
      // is to be handed in, 8 to 25 have submitted it.
      if (work.due <= school.now.day) {
        int size =
            static_cast<int>(school.find_group(school.find_service(lesson.service_id)->group_id)
                                 ->student_ids.size());
        work.done_count = uniform(rng, size / 2, size);
        work.submitted_count = work.return_kind == 1 ? uniform(rng, size / 3, size) : 0;
      }
      entry.homework.push_back(std::move(work));
    }
    if (index % 5 == 2) entry.note_next_session = "Reprendre la correction de l'exercice 4.";
    if (index % 9 == 4) entry.private_comment = "Classe agitée en fin d'heure.";
    school.cahier.emplace(lesson.id, std::move(entry));
  }
}

// Must run after build_cahier and build_attendance, which would otherwise fill the lesson again.
// As lessons are in time order, the last match is the latest one started, even if it has already
// ended.
void leave_current_lesson_open(School& school) {
  const Lesson* started = nullptr;
  for (const auto& lesson : school.lessons) {
    if (!lesson.canceled && school.lesson_start(lesson) <= school.now) started = &lesson;
  }
  if (!started) return;
  school.cahier.erase(started->id);
  school.roll_calls.erase(started->id);
}

void build_attendance(School& school, std::mt19937& rng) {
  // The order matters: the draw below picks columns by position. Several share type 45, so a mark
  // needs the column identifier as well as the type.
  school.columns = {
      {"COL-ABS", 13, "Absence", true, std::nullopt},
      {"COL-RET", 14, "Retard", true, std::nullopt},
      {"COL-INF", 21, "Infirmerie", true, std::nullopt},
      {"COL-PUN", 41, "Punition", true, std::nullopt},
      {"COL-EXC", 15, "Exclusion de cours", true, std::nullopt},
      {"COL-DIS", 40, "Dispense", true, std::nullopt},
      {"COL-OBS", 45, "Observation", true, 1},
      {"COL-ENC", 45, "Encouragement", true, 2},
      {"COL-CAR", 45, "Oubli de carnet", true, 0},
      {"COL-LEC", 45, "Leçon non apprise", true, 3},
      {"COL-MAT", 45, "Oubli de matériel", true, 3},
      {"COL-TRA", 45, "Travail non fait", true, 3},
  };
  int counter = 0;
  for (const auto& lesson : school.lessons) {
    if (lesson.canceled || school.lesson_start(lesson) >= school.now) continue;
    const Group* group = school.find_group(school.find_service(lesson.service_id)->group_id);
    RollCall call;
    call.done = true;
    // This is a number of attempts: one that is skipped below is not replaced, so a roll call may
    // hold fewer marks, or none, and still be done.
    int marks = uniform(rng, 0, 3);
    for (int m = 0; m < marks; ++m) {
      const std::string& student =
          group->student_ids[uniform(rng, 0, static_cast<int>(group->student_ids.size()) - 1)];
      const Student* who = school.find_student(student);
      // A student who joined later was not yet on the roll for this lesson.
      if (who->joined && lesson.day < *who->joined) continue;
      int pick = uniform(rng, 0, 9);
      // Draws 0 to 4 give an absence and 5 to 7 a lateness; 8 leads to position 6 + 2 = 8 and 9 to
      // position 6 + 0 = 6.
      const AttendanceColumn& column = pick < 5   ? school.columns[0]
                                       : pick < 8 ? school.columns[1]
                                                  : school.columns[6 + pick % 3];
      bool duplicate = false;
      for (const auto& mark : call.marks) {
        duplicate = duplicate || mark.student_id == student;
      }
      // A student has at most one mark per roll call; the first one drawn stays.
      if (duplicate) continue;
      AttendanceMark mark{
          "EVT-" + std::to_string(++counter), student, column.id,   column.type, week_place(lesson),
          week_place(lesson, true),           false,   std::nullopt};
      // Only type 14, lateness, carries minutes: 5, 10 or 15.
      if (column.type == 14) mark.late_minutes = 5 * uniform(rng, 1, 3);
      call.marks.push_back(std::move(mark));
    }
    school.roll_calls.emplace(lesson.id, std::move(call));
  }
}

}  // namespace brivel::demo
