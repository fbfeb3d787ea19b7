/*
 * Converts between calendar days and their text forms, and answers lookups and timetable questions
 * over the in-memory school. The lookups scan the stored collections and return pointers into
 * them, or null, so a pointer into a vector must not be kept across a change to that vector.
 * Lesson times are not stored but computed from day, block and length, and the search for
 * neighbouring lessons compares those computed times. Nothing here locks the school's mutex, so
 * the caller has to hold it.
 */
#include "demo/school.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace brivel::demo {

using namespace std::chrono;

// The date is not checked: a day past the end of its month runs into the next one, so 30 February
// 2025 becomes 2 March. Months must be 1 to 12.
Day make_day(int year, unsigned month, unsigned day) {
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
}

std::string date_text(Day day) {
  year_month_day ymd{day};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
  return buffer;
}

std::string date_time_text(Moment moment) {
  char buffer[32];
  // A Moment has no seconds, so they are written as 00: 495 minutes give " 08:15:00", with the
  // blank that separates it from the date.
  std::snprintf(buffer, sizeof buffer, " %02d:%02d:00", moment.minutes / 60 % 24,
                moment.minutes % 60);
  return date_text(moment.day) + buffer;
}

namespace {

// Reads the run of digits at the front of text; false when there is none.
bool take_number(std::string_view& text, int& value) {
  // from_chars stops at the end of the view, so no terminating zero is needed. A number too large
  // for int fails like a missing one, and text is then left where it was.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool take_char(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

// Consumes the text from left to right and stops at the first piece that does not fit: "5/3/25
// 08:15:00" gives 5 March 2025 and 495 minutes.
std::optional<Moment> parse_moment(std::string_view text) {
  int d = 0, m = 0, y = 0;
  if (!take_number(text, d) || !take_char(text, '/') || !take_number(text, m) ||
      !take_char(text, '/') || !take_number(text, y)) {
    return std::nullopt;
  }
  // Two-digit years belong to the 2000s: 25 becomes 2025. This has to happen before the date is
  // built and checked.
  if (y < 100) y += 2000;
  year_month_day ymd{std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} /
                     std::chrono::day{static_cast<unsigned>(d)}};
  // Refuses days the calendar lacks, such as 31/02.
  if (!ymd.ok()) return std::nullopt;
  Moment moment{sys_days{ymd}, 0};
  if (text.empty()) return moment;
  int h = 0, min = 0, s = 0;
  // After a date, only a complete time is accepted, with nothing behind it. The seconds are
  // checked, then dropped.
  if (!take_char(text, ' ') || !take_number(text, h) || !take_char(text, ':') ||
      !take_number(text, min) || !take_char(text, ':') || !take_number(text, s) || !text.empty() ||
      h > 23 || min > 59 || s > 59) {
    return std::nullopt;
  }
  moment.minutes = h * 60 + min;
  return moment;
}

int weekday_index(Day day) {
  return static_cast<int>(weekday{day}.iso_encoding()) - 1;
}

namespace {

// With duplicate identifiers the first element wins. The result points at the element itself, not
// at a copy.
template <typename T>
const T* find_by_id(const std::vector<T>& items, std::string_view id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

const Group* School::find_group(std::string_view id) const {
  return find_by_id(groups, id);
}
const Student* School::find_student(std::string_view id) const {
  return find_by_id(students, id);
}
const Service* School::find_service(std::string_view id) const {
  return find_by_id(services, id);
}
const Subject* School::find_subject(std::string_view id) const {
  return find_by_id(subjects, id);
}
const Period* School::find_period(std::string_view id) const {
  return find_by_id(periods, id);
}
const Lesson* School::find_lesson(std::string_view id) const {
  return find_by_id(lessons, id);
}
const Correspondent* School::find_correspondent(std::string_view id) const {
  // The teacher is stored apart from the correspondents, so this test lets the teacher's
  // identifier resolve too.
  if (id == teacher.id) return &teacher;
  return find_by_id(correspondents, id);
}

Thread* School::find_thread(std::string_view id) {
  auto it =
      std::find_if(threads.begin(), threads.end(), [&](const Thread& t) { return t.id == id; });
  return it == threads.end() ? nullptr : &*it;
}

// The map is keyed by lesson identifier, so finding an entry by its own identifier means walking
// through it.
CahierEntry* School::find_entry(std::string_view entry_id) {
  for (auto& [lesson_id, entry] : cahier) {
    if (entry.id == entry_id) return &entry;
  }
  return nullptr;
}

int School::week_of(Day day) const {
  // Days 0 to 6 fall in week 1 and day 7 starts week 2. Going back, days -1 to -7 give week 0 and
  // day -8 gives week -1; plain division would put -1 in week 1.
  auto days = (day - first_monday).count();
  // Floor division so that the days before the first Monday give 0 or less.
  auto weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
  return 1 + static_cast<int>(weeks);
}

bool School::is_holiday(Day day) const {
  return std::any_of(holidays.begin(), holidays.end(),
                     [&](const Holiday& h) { return h.start <= day && day <= h.end; });
}

std::vector<const Lesson*> School::lessons_of_week(int week) const {
  std::vector<const Lesson*> out;
  for (const auto& lesson : lessons) {
    if (lesson.week == week) out.push_back(&lesson);
  }
  return out;
}

namespace {

// The closest lesson of the same service on one side of `lesson`, canceled ones skipped.
const Lesson* closest_of_service(const School& school, const Lesson& lesson, bool later) {
  // The comparison with start is strict, so the lesson itself is never its own neighbour. All
  // lessons are examined, so the result does not depend on their order.
  auto start = school.lesson_start(lesson);
  const Lesson* best = nullptr;
  for (const auto& other : school.lessons) {
    if (other.canceled || other.service_id != lesson.service_id) continue;
    auto at = school.lesson_start(other);
    bool on_side = later ? at > start : at < start;
    bool closer =
        !best || (later ? at < school.lesson_start(*best) : at > school.lesson_start(*best));
    if (on_side && closer) best = &other;
  }
  return best;
}

}  // namespace

const Lesson* School::next_lesson(const Lesson& lesson) const {
  return closest_of_service(*this, lesson, true);
}

const Lesson* School::previous_lesson(const Lesson& lesson) const {
  return closest_of_service(*this, lesson, false);
}

Moment School::lesson_start(const Lesson& lesson) const {
  return {lesson.day, (kFirstHour + lesson.block) * 60};
}

Moment School::lesson_end(const Lesson& lesson) const {
  // Block 2 with length 2 ends in hour 8 + 2 + 1 = 11, at 11:55.
  return {lesson.day, (kFirstHour + lesson.block + lesson.length - 1) * 60 + 55};
}

std::vector<std::string> School::block_endings() const {
  std::vector<std::string> out;
  for (int block = 0; block < kBlocksPerDay; ++block) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02dh55", kFirstHour + block);
    out.emplace_back(buffer);
  }
  return out;
}

// A class also gets the services of every group that holds at least one of its students. A group
// gets only its own, and a service whose group is unknown is skipped.
std::vector<const Service*> School::services_of(const Group& group) const {
  std::vector<const Service*> out;
  for (const auto& service : services) {
    const Group* taught = find_group(service.group_id);
    if (!taught) continue;
    bool shares = taught->id == group.id;
    if (!shares && group.kind == 1 && taught->kind == 2) {
      shares = std::any_of(taught->student_ids.begin(), taught->student_ids.end(),
                           [&](const std::string& id) {
                             const Student* s = find_student(id);
                             return s && s->class_id == group.id;
                           });
    }
    if (shares) out.push_back(&service);
  }
  return out;
}

const Group* School::class_of(const Student& student) const {
  return find_group(student.class_id);
}

int week_place(const Lesson& lesson, bool last) {
  // A Tuesday lesson at block 3 with length 2 starts at place 1 * 10 + 3 = 13 and its last block
  // is 14.
  return weekday_index(lesson.day) * School::kBlocksPerDay + lesson.block +
         (last ? lesson.length - 1 : 0);
}

std::string School::new_id(std::string_view prefix) {
  // One counter serves all prefixes and rises before use, so the first identifier ends in -n1 and
  // no number comes back under another prefix.
  return std::string(prefix) + "-n" + std::to_string(++id_counter_);
}

}  // namespace brivel::demo
