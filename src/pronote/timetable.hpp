// The teacher's timetable for one week: lessons, school outings and detentions with their start and
// end, and the clean-up pass that hides canceled lessons overlapped by another entry.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pronote/classes.hpp"
#include "pronote/operations.hpp"

namespace brivel::pronote {

struct TimetableEntry {
  std::string is;  // "lesson", "activity" or "detention"
  std::string id;
  std::optional<std::string> backgroundColor;
  std::optional<std::string> notes;
  Date startDate{};
  Date endDate{};
  int blockLength = 0;
  int blockPosition = 0;
  int weekNumber = 0;

  // Lessons.
  int kind = 0;
  std::optional<std::string> status;
  bool canceled = false;
  bool exempted = false;
  bool test = false;
  std::vector<std::string> virtualClassrooms;
  std::vector<std::string> groupNames;
  std::optional<Subject> subject;
  std::optional<std::string> lessonResourceID;

  // Lessons and detentions.
  std::vector<std::string> teacherNames;
  std::vector<std::string> personalNames;
  std::vector<std::string> classrooms;

  // Activities and detentions.
  std::string title;
  // Activities.
  nlohmann::json attendants;
  std::string resourceTypeName;
  std::string resourceValue;

  bool isCanceledLesson() const { return is == "lesson" && canceled; }
};

struct Timetable {
  nlohmann::json absences;  // passed on unread
  bool withCanceledClasses = true;
  std::vector<TimetableEntry> classes;
};

void to_json(nlohmann::json& j, const TimetableEntry& v);
void to_json(nlohmann::json& j, const Timetable& v);

struct TimetableOptions {
  bool withSuperposedCanceledClasses = false;
  std::optional<bool> withCanceledClasses;  // the timetable's own flag when none
  bool withPlannedClasses = true;
};

// What the decoder needs from the instance: the calendar and the end label of each block.
struct TimetableCalendar {
  Date firstMonday{};
  int blocksPerDay = 0;
  std::vector<std::string> endings;
  Clock clock = systemNow;  // century of two-digit years
};

OperationRequest timetableFromWeekRequest(const nlohmann::json& user, int weekNumber);
OperationRequest timetableFromIntervalsRequest(const nlohmann::json& user, Date start);

Timetable decodeTimetable(const nlohmann::json& data, const TimetableCalendar& calendar);
// Hides entries in place according to the options.
void parseTimetable(Timetable& timetable, int blocksPerDay, const TimetableOptions& options = {});
// Classes and groups named by the lessons of an answer, each once, in order of first appearance.
std::vector<ClassListItem> classesOfTimetableAnswer(const nlohmann::json& data);

asio::awaitable<Timetable> timetableFromWeek(SessionHandle& session, int weekNumber);
asio::awaitable<Timetable> timetableFromIntervals(SessionHandle& session, Date start);
void parseTimetable(SessionHandle& session, Timetable& timetable,
                    const TimetableOptions& options = {});
asio::awaitable<std::vector<ClassListItem>> teacherClassesFromTimetable(SessionHandle& session,
                                                                        Date now);

}  // namespace brivel::pronote
