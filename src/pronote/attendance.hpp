// The roll-call sheet ("appel") of one course: who is absent, late, at the infirmary, punished,
// and the observations; and the save of a roll call.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

// flagsOf() in attendance.cpp matches a student's marks to these, by id or by type.
struct AttendanceColumn {
  std::string id;
  int type = 0;
  std::string label;
  bool active = true;
  nlohmann::json genreObservation;  // absent when null
};

// The first six follow from the type of a marked column, the last six from a word in its label.
// Several can be true at once.
struct AttendanceFlags {
  bool absence = false;
  bool retard = false;
  bool infirmerie = false;
  bool punition = false;
  bool exclusion = false;
  bool dispense = false;
  bool observations = false;
  bool encouragements = false;
  bool defautsCarnet = false;
  bool leconNonApprise = false;
  bool oubliMateriel = false;
  bool travailNonFait = false;
};

struct AttendanceAbsenceSlot {
  std::string N;
  std::string C;
  int place = 0;
  int raison = 0;
};

// type is the server's number, kept without checking it against a known set.
struct AttendanceEvent {
  std::string id;
  int type = 0;
  int placeDebut = 0;
  int placeFin = 0;
  bool open = false;
  std::vector<AttendanceAbsenceSlot> tabAbs;
  // Unset when the server gave no length, which is different from 0.
  std::optional<int> retardMinutes;
};

struct AttendanceStudent {
  std::string id;
  std::string name;
  // 4 is also what the decoder uses when the server gives no kind.
  int kind = 4;
  AttendanceFlags flags;
  // Unset rather than empty when no reason came.
  std::optional<std::string> previousAbsenceReason;
  std::vector<AttendanceEvent> events;
};

// Both places are inclusive, as in AttendanceSaveRequest.
struct AttendanceSaveMetadata {
  int placeSaisieDebut = 0;
  int placeSaisieFin = 0;
  std::vector<AttendanceColumn> columns;
  int defaultRetardMinutes = 5;
};

struct AttendanceSheet {
  std::vector<AttendanceStudent> students;
  bool appelDone = false;
  // Counts the students whose absence flag is not set, so a student who is only late is present.
  int presentCount = 0;
  int totalCount = 0;
  AttendanceSaveMetadata saveMetadata;
};

// Unlike the sheet, it keeps the students as raw JSON, so their shape is up to the caller.
struct AttendanceSaveRequest {
  std::string courseId;
  bool appelFait = false;
  Date date{};
  int placeSaisieDebut = 0;
  int placeSaisieFin = 0;
  nlohmann::json students = nlohmann::json::array();  // sent unchanged
  int weekNumber = 0;
};

void to_json(nlohmann::json& j, const AttendanceColumn& v);
void to_json(nlohmann::json& j, const AttendanceFlags& v);
void to_json(nlohmann::json& j, const AttendanceAbsenceSlot& v);
void to_json(nlohmann::json& j, const AttendanceEvent& v);
void to_json(nlohmann::json& j, const AttendanceStudent& v);
void to_json(nlohmann::json& j, const AttendanceSaveMetadata& v);
void to_json(nlohmann::json& j, const AttendanceSheet& v);
void to_json(nlohmann::json& j, const AttendanceSaveRequest& v);
// `date` is read from ISO 8601 text or a day key yyyy-mm-dd (local midnight).
void from_json(const nlohmann::json& j, AttendanceSaveRequest& v);

// Builds without sending; `user` is the teacher's reference.
OperationRequest teacherAttendanceSheetRequest(const nlohmann::json& user,
                                               std::string_view courseId, Date date);
// A blocksPerDay of 0 or less leaves the start place unreduced.
OperationRequest teacherAttendanceSaveRequest(const nlohmann::json& user,
                                              const AttendanceSaveRequest& request,
                                              int blocksPerDay);

// Needs no session, so it can run on a stored answer.
AttendanceSheet decodeAttendanceSheet(const nlohmann::json& data);

// `session` must stay alive until the coroutine has finished.
asio::awaitable<AttendanceSheet> teacherAttendanceSheet(SessionHandle& session,
                                                        std::string courseId, Date date);
asio::awaitable<void> teacherAttendanceSave(SessionHandle& session, AttendanceSaveRequest request);

}  // namespace brivel::pronote
