// The sample school behind the demonstration account: one teacher, their classes, groups,
// students, services, a timetable for every week of the school year, grade books, report cards,
// cahier de textes, roll calls and discussions. Everything is drawn from a seeded generator so the
// same seed and the same "today" always give the same school; writes from the client change the
// in-memory school and are seen by later reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::demo {

// A calendar day of the school's wall clock (no time zone: the instance speaks local time).
using Day = std::chrono::sys_days;

// A wall-clock instant of the school: a day and the minutes since midnight.
struct Moment {
  Day day;
  int minutes = 0;
  friend bool operator==(const Moment&, const Moment&) = default;
  friend auto operator<=>(const Moment&, const Moment&) = default;
};

Day make_day(int year, unsigned month, unsigned day);
// dd/mm/yyyy, as the instance writes plain dates.
std::string date_text(Day day);
// dd/mm/yyyy HH:MM:SS, as the instance writes date-times.
std::string date_time_text(Moment moment);
// Reads d/m/yyyy with an optional time part (the form the client sends, also the two-digit form
// the server writes); none when the text is something else.
std::optional<Moment> parse_moment(std::string_view text);
// 0 = Monday ... 6 = Sunday.
int weekday_index(Day day);

struct Subject {
  std::string id;
  std::string name;
  std::string color;
};

struct Period {
  std::string id;
  int kind = 0;
  std::string name;
  Day start;
  Day end;
};

struct Holiday {
  std::string id;
  std::string name;
  Day start;
  Day end;
};

struct Student {
  std::string id;
  std::string name;  // "LASTNAME Firstname"
  std::string class_id;
  // The day the student joined their class, when it was after the start of the year.
  std::optional<Day> joined;
  std::string special_needs;
};

// A class (kind 1) or a group (kind 2) and its students, in roll order.
struct Group {
  std::string id;
  std::string name;
  int kind = 1;
  std::vector<std::string> student_ids;
};

struct Service {
  std::string id;
  std::string name;
  std::string subject_id;
  std::string group_id;
  std::string coefficient;
};

struct Grade {
  std::string student_id;
  std::string value;  // decimal comma, a special code, or empty when nothing was entered
};

struct GradedWork {
  std::string id;
  std::string service_id;
  std::string period_id;
  Day date;
  std::string comment;
  std::string scale;
  std::string coefficient;
  bool locked = false;
  std::optional<Day> published;
  std::vector<Grade> grades;
};

struct Lesson {
  std::string id;
  int week = 0;
  Day day;
  int block = 0;   // first block within the day
  int length = 1;  // number of blocks
  std::string service_id;
  std::string room;
  bool canceled = false;
  bool test = false;
  std::string status;
  std::string memo;
};

// Position of a lesson's first (or last) block in the week grid (day × blocks per day + block).
int week_place(const Lesson& lesson, bool last = false);

struct Attachment {
  std::string id;
  std::string name;
  int kind = 1;  // 0 link, 1 file
};

struct CahierContent {
  std::string id;
  std::string description;  // formatted (HTML) text
  std::string category_id = "0";
  int category_kind = 0;
  std::string category_label;
  int educational_path = -1;
  std::vector<std::string> themes;
  std::vector<Attachment> attachments;
};

struct CahierHomework {
  std::string id;
  std::string description;
  Day due;
  Day given;
  int difficulty = 0;
  int duration = 0;
  int return_kind = 0;
  bool for_all = true;
  std::vector<std::string> themes;
  std::vector<Attachment> attachments;
  int done_count = 0;
  int submitted_count = 0;
};

struct CahierEntry {
  std::string id;
  std::string lesson_id;
  bool locked = false;
  bool published = true;
  std::string note_next_session;
  std::string private_comment;
  std::vector<CahierContent> contents;
  std::vector<CahierHomework> homework;
};

struct AttendanceColumn {
  std::string id;
  int type = 0;
  std::string label;
  bool active = true;
  std::optional<int> observation_kind;
};

// One mark of a roll call: an event of a column type for a student.
struct AttendanceMark {
  std::string id;
  std::string student_id;
  std::string column_id;
  int type = 0;
  int place_start = 0;
  int place_end = 0;
  bool open = false;
  std::optional<int> late_minutes;
};

struct RollCall {
  bool done = false;
  std::vector<AttendanceMark> marks;
};

// Someone the teacher can write to or hear from; kind 3 teacher, 4 student, 34 staff.
struct Correspondent {
  std::string id;
  std::string name;
  int kind = 3;
  std::string function;               // staff only
  std::string class_name;             // students only
  std::vector<std::string> subjects;  // teachers only
  bool principal = false;
};

struct Message {
  std::string id;
  std::string author_id;  // empty for the teacher
  std::string content;
  bool html = false;
  Moment created;
  std::string reply_to;
  bool unread = false;
  std::vector<Attachment> files;
};

struct Draft {
  std::string id;
  std::string content;
  std::string reply_to;
};

struct Folder {
  std::string id;
  std::string name;
  int kind = 0;
};

struct Thread {
  std::string id;
  std::string subject;
  std::string creator_id;  // empty when the teacher started it
  std::vector<std::string> participant_ids;
  bool closed = false;
  std::vector<std::string> folder_ids;
  std::vector<Message> messages;  // oldest first
  std::vector<Draft> drafts;
};

struct SchoolOptions {
  std::uint32_t seed = 4242;
  Day today;              // decides the school year and which lessons already happened
  int now_minutes = 600;  // wall-clock time of "today"
};

class School {
 public:
  explicit School(const SchoolOptions& options);
  School(const School&) = delete;
  School& operator=(const School&) = delete;

  // Held by every handler for the whole of a call: the server may serve concurrently.
  mutable std::mutex mutex;

  static constexpr int kBlocksPerDay = 10;
  static constexpr int kFirstHour = 8;

  Moment now;
  std::string establishment;
  Correspondent teacher;
  Day first_monday;
  Day first_date;
  Day last_date;
  int last_week = 0;
  std::vector<Period> periods;  // three trimesters, then the year
  std::vector<Holiday> holidays;
  std::vector<Subject> subjects;
  std::vector<Group> groups;
  std::vector<Student> students;
  std::vector<Service> services;
  std::vector<Lesson> lessons;  // in time order
  std::vector<GradedWork> graded_works;
  std::map<std::string, CahierEntry> cahier;  // by lesson id
  std::vector<AttendanceColumn> columns;
  std::map<std::string, RollCall> roll_calls;  // by lesson id
  std::vector<Correspondent> correspondents;
  std::vector<Folder> folders;
  std::vector<Thread> threads;

  const Group* find_group(std::string_view id) const;
  const Student* find_student(std::string_view id) const;
  const Service* find_service(std::string_view id) const;
  const Subject* find_subject(std::string_view id) const;
  const Period* find_period(std::string_view id) const;
  const Lesson* find_lesson(std::string_view id) const;
  const Correspondent* find_correspondent(std::string_view id) const;
  Thread* find_thread(std::string_view id);
  // The cahier entry with that entry identifier (not lesson identifier), or none.
  CahierEntry* find_entry(std::string_view entry_id);

  // Week number of a day: week 1 starts on the first Monday; days before give 0 or less.
  int week_of(Day day) const;
  bool is_holiday(Day day) const;
  std::vector<const Lesson*> lessons_of_week(int week) const;
  // The lesson of the same service just after / before the given one, skipping canceled ones.
  const Lesson* next_lesson(const Lesson& lesson) const;
  const Lesson* previous_lesson(const Lesson& lesson) const;
  // Start and end of a lesson on the wall clock (a block lasts 55 minutes, one per hour).
  Moment lesson_start(const Lesson& lesson) const;
  Moment lesson_end(const Lesson& lesson) const;
  // Label of the end of each block, such as 08h55.
  std::vector<std::string> block_endings() const;
  // Services taught to a class or group: its own, and those of groups drawn from its students.
  std::vector<const Service*> services_of(const Group& group) const;
  // Classes and groups in which a student appears.
  const Group* class_of(const Student& student) const;

  // A fresh identifier for something the client created.
  std::string new_id(std::string_view prefix);

 private:
  int id_counter_ = 0;
};

}  // namespace brivel::demo
