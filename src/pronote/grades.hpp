// One page of the teacher's grade book: the assignments of a service in a period with every
// student's grade, plus the students and classes the page lists.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

struct GradeCell {
  std::string studentId;
  std::string studentName;
  std::string value;  // as received: decimal comma or a special code; empty when none
  bool notInClass = false;
};

struct GradeAssignment {
  std::string id;
  std::string date;
  std::string name;
  nlohmann::json scale = "20";  // text or number, as the server gives it
  nlohmann::json coefficient = "1";
  bool isLocked = false;
  std::optional<std::string> publicationDate;
  std::vector<std::string> periodNames;
  std::vector<GradeCell> grades;
};

struct GradeStudent {
  std::string id;
  std::string name;
  nlohmann::json position = 0;
  nlohmann::json specialNeeds;  // passed on as received; absent when the page has none
  std::string className;
};

struct GradePeriodRef {
  std::string id;
  std::string name;
  int kind = 2;
};

struct GradePeriod {
  std::string id;
  std::string name;
  int kind = 2;
  bool active = false;
  bool closed = false;
};

struct GradeClass {
  std::string id;
  std::string name;
  int kind = 1;
  std::optional<GradePeriodRef> defaultPeriod;
  std::vector<GradePeriod> periods;
};

struct GradeSubject {
  std::string name;
  std::string id;
  std::string color;
};

struct GradeService {
  std::string name;
  std::string id;
  GradeSubject subject;
  std::string teacher;
  std::string className;
  nlohmann::json coefficient = "1";
};

struct RoundingSettings {
  nlohmann::json student = "1";
  nlohmann::json classRounding = "1";  // "class" in JSON
};

struct GradesPage {
  GradeService service;
  std::vector<GradeAssignment> assignments;
  std::vector<GradeStudent> students;
  std::vector<GradeClass> classes;
  nlohmann::json defaultScale = "20";
  RoundingSettings roundingSettings;
  // Names of the members of the answer that won, for teacherGradesDefault only.
  std::optional<std::vector<std::string>> rawKeys;  // "_rawKeys" in JSON
};

void to_json(nlohmann::json& j, const GradeCell& v);
void to_json(nlohmann::json& j, const GradeAssignment& v);
void to_json(nlohmann::json& j, const GradeStudent& v);
void to_json(nlohmann::json& j, const GradePeriodRef& v);
void to_json(nlohmann::json& j, const GradePeriod& v);
void to_json(nlohmann::json& j, const GradeClass& v);
void to_json(nlohmann::json& j, const GradeSubject& v);
void to_json(nlohmann::json& j, const GradeService& v);
void to_json(nlohmann::json& j, const RoundingSettings& v);
void to_json(nlohmann::json& j, const GradesPage& v);

OperationRequest teacherGradesRequest(const nlohmann::json& cls, const nlohmann::json& period,
                                      const nlohmann::json& service);
// The three page forms tried in turn by teacherGradesDefault.
std::vector<OperationRequest> teacherGradesDefaultRequests(const nlohmann::json& teacher,
                                                           const nlohmann::json& period);

// Decodes a "PageNotes" data member; never throws on an unexpected shape.
GradesPage decodeGradesPage(const nlohmann::json& data);
// Keeps the assignments without period names or naming `periodName` (case-insensitively).
void filterAssignmentsByPeriod(GradesPage& page, std::string_view periodName);
GradesPage emptyGradesPage();

asio::awaitable<GradesPage> teacherGrades(SessionHandle& session, EntityRef cls, Period period,
                                          EntityRef service);
// Never fails: the first page form the server accepts, else the empty page.
asio::awaitable<GradesPage> teacherGradesDefault(SessionHandle& session, Period period);

}  // namespace brivel::pronote
