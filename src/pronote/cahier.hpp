// The cahier de textes entry form of one course in one week: reading what was entered (contents
// and homework) and saving the teacher's edits.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

struct CahierCourseLink {
  std::string id;
  int weekNumber = 0;
  std::string date;
};

struct CahierRef {
  std::string id;
  std::string name;
};

struct CahierAttachment {
  std::string id;
  std::string name;
  int kind = 0;
  // The session's file link (a web address for kind 0); empty until the page is linked.
  std::string url;
};

struct CahierCategory {
  std::string id = "0";
  int kind = 0;
  std::string iconLabel;
};

struct CahierContent {
  std::string id;
  std::string description;
  CahierCategory category;
  std::vector<std::string> themes;
  int educationalPath = -1;
  std::vector<CahierAttachment> attachments;
};

struct CahierHomework {
  std::string id;
  std::string description;
  std::string deadline;
  std::string givenDate;
  int difficulty = 0;
  int duration = 0;
  bool isFromCourseTeacher = false;
  bool forAllStudents = true;
  int completionCount = 0;
  int submissionCount = 0;
  int totalStudents = 0;
  CahierRef subject;
  std::string color;
  std::string className;
  std::vector<CahierAttachment> attachments;
};

struct CahierEntry {
  std::string id;
  std::string courseId;
  bool locked = false;
  std::string noteNextSession;
  std::string privateComment;
  CahierRef subject;
  std::string color;
  std::vector<std::string> teachers;
  std::string date;
  std::string dateEnd;
  std::vector<CahierContent> contents;
  std::vector<CahierHomework> homework;
};

struct CahierServicePeriod {
  std::string id;
  std::string name;
  std::string start;
  std::string end;
};

struct CahierService {
  std::string id;
  std::string name;
  bool preferred = false;
  std::vector<CahierServicePeriod> periods;
};

struct CahierClass {
  std::string id;
  std::string name;
  int kind = 0;
};

struct CahierPage {
  std::string courseStart;
  std::string courseEnd;
  std::string defaultHomeworkDate;
  std::string nextCourseHomeworkDate;
  std::optional<CahierCourseLink> nextCourse;
  std::optional<CahierCourseLink> previousCourse;
  std::vector<CahierEntry> entries;
  std::vector<CahierService> services;
  std::vector<CahierClass> classes;
};

// The save request as the editor builds it. Identifiers are kept as given (texts, or negative
// numbers for new items); operations: 1 create, 2 modify or keep, 3 delete.
struct CahierSaveAttachment {
  nlohmann::json id;
  std::string name;
  int kind = 1;
  int operation = 2;
};

struct CahierSaveContent {
  nlohmann::json id;
  int operation = 2;
  nlohmann::json category = nlohmann::json::object();  // {id, kind}
  int educationalPath = -1;
  nlohmann::json themes = nlohmann::json::array();
  std::string description;
  std::vector<CahierSaveAttachment> attachments;
};

struct CahierSaveHomework {
  nlohmann::json id;
  int operation = 1;
  std::string description;
  std::string date;
  int difficulty = 0;
  int duration = 0;
  int returnKind = 0;
  nlohmann::json themes = nlohmann::json::array();
  std::vector<CahierSaveAttachment> attachments;
  bool forAllStudents = true;
};

struct CahierSaveEntry {
  nlohmann::json id;
  int operation = 2;
  bool published = false;
  std::string noteNextSession;
  std::string privateComment;
  std::vector<CahierSaveContent> contents;
  std::vector<CahierSaveHomework> homework;
};

struct CahierUploadedFile {
  nlohmann::json uploadId;
  nlohmann::json entityId;
  std::string name;
  int kind = 1;
};

struct CahierSaveRequest {
  nlohmann::json courseId;
  int weekNumber = 0;
  std::vector<CahierSaveEntry> entries;
  std::vector<CahierUploadedFile> uploadedFiles;
};

struct CahierSaveResult {
  std::optional<std::string> contentId;
  std::optional<std::string> homeworkId;
};

#define BRIVEL_CAHIER_TO_JSON(Type) void to_json(nlohmann::json& j, const Type& v);
BRIVEL_CAHIER_TO_JSON(CahierCourseLink)
BRIVEL_CAHIER_TO_JSON(CahierRef)
BRIVEL_CAHIER_TO_JSON(CahierAttachment)
BRIVEL_CAHIER_TO_JSON(CahierCategory)
BRIVEL_CAHIER_TO_JSON(CahierContent)
BRIVEL_CAHIER_TO_JSON(CahierHomework)
BRIVEL_CAHIER_TO_JSON(CahierEntry)
BRIVEL_CAHIER_TO_JSON(CahierServicePeriod)
BRIVEL_CAHIER_TO_JSON(CahierService)
BRIVEL_CAHIER_TO_JSON(CahierClass)
BRIVEL_CAHIER_TO_JSON(CahierPage)
BRIVEL_CAHIER_TO_JSON(CahierSaveResult)
#undef BRIVEL_CAHIER_TO_JSON

// The save request arrives from the interface as JSON; members absent take the defaults above.
void from_json(const nlohmann::json& j, CahierSaveAttachment& v);
void from_json(const nlohmann::json& j, CahierSaveContent& v);
void from_json(const nlohmann::json& j, CahierSaveHomework& v);
void from_json(const nlohmann::json& j, CahierSaveEntry& v);
void from_json(const nlohmann::json& j, CahierUploadedFile& v);
void from_json(const nlohmann::json& j, CahierSaveRequest& v);

OperationRequest teacherCahierLoadRequest(std::string_view courseId, int weekNumber);
OperationRequest teacherCahierSaveRequest(CahierSaveRequest request);

CahierPage decodeCahierPage(const nlohmann::json& data);
// Gives every attachment of the page its file link in this session, so a screen can fetch it.
void linkAttachments(CahierPage& page, const SessionHandle& session);
// Reads RapportSaisie from the answer's data member, else from the answer itself.
CahierSaveResult decodeCahierSaveResult(const nlohmann::json& data, const nlohmann::json& answer);

asio::awaitable<CahierPage> teacherCahierLoad(SessionHandle& session, std::string courseId,
                                              int weekNumber);
asio::awaitable<CahierSaveResult> teacherCahierSave(SessionHandle& session,
                                                    CahierSaveRequest request);

}  // namespace brivel::pronote
