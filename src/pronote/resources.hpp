// Published contents and homework of lessons (the cahier de textes as the resources tab shows it).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

struct ResourceContent {
  std::string id;
  std::string title;
  nlohmann::json description;  // the V of `descriptif`, as received
  std::optional<int> category;
  std::optional<std::string> categoryText;
  std::vector<Attachment> files;
  std::vector<Theme> themes;
  nlohmann::json educativeValue;  // `parcoursEducatif`, as received
};

struct LessonResource {
  std::string id;
  Date startDate{};
  Date endDate{};
  std::optional<Subject> subject;
  bool haveAssignment = false;
  std::optional<Date> assignmentDeadline;
  std::vector<std::string> teachers;
  std::vector<std::string> groups;
  std::optional<std::string> backgroundColor;
  std::vector<ResourceContent> contents;
};

struct AssignmentReturn {
  int kind = 0;
  bool canUpload = false;
  std::optional<Attachment> uploaded;
};

struct Assignment {
  std::string id;
  std::optional<Subject> subject;
  nlohmann::json description;
  std::optional<std::string> backgroundColor;
  bool done = false;
  Date deadline{};
  std::vector<Attachment> attachments;
  nlohmann::json difficulty;
  nlohmann::json length;
  std::vector<Theme> themes;
  AssignmentReturn returnInfo;  // "return" in JSON
  std::string resourceID;
};

void to_json(nlohmann::json& j, const ResourceContent& v);
void to_json(nlohmann::json& j, const LessonResource& v);
void to_json(nlohmann::json& j, const AssignmentReturn& v);
void to_json(nlohmann::json& j, const Assignment& v);

OperationRequest resourceRequest(std::string_view resourceId);
OperationRequest resourceAssignmentsRequest(std::string_view resourceId);
OperationRequest resourcesFromWeeksRequest(int firstWeek, int lastWeek);

// Lesson decoding; file links need the session's keys and address.
LessonResource decodeLessonResource(const nlohmann::json& item, const SessionHandle& session);
Assignment decodeAssignment(const nlohmann::json& item, const SessionHandle& session);
// The first lesson of a "donneesContenusCDT" answer; raises when there is none.
const nlohmann::json& firstLesson(const nlohmann::json& data);
// Weeks to ask for and the lessons to keep for the days from..to (local time, whole days).
std::pair<int, int> weekRange(Date from, Date to, Date firstMonday);
bool startsWithinDays(const LessonResource& lesson, Date from, Date to);

asio::awaitable<LessonResource> resource(SessionHandle& session, std::string resourceId);
asio::awaitable<std::vector<Assignment>> resourceAssignments(SessionHandle& session,
                                                             std::string resourceId);
asio::awaitable<std::vector<LessonResource>> resourcesFromIntervals(SessionHandle& session,
                                                                    Date from, Date to);

}  // namespace brivel::pronote
