// The teacher's classes and groups, the services (subjects taught) of a class and its students,
// as the grade entry pages list them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

struct ClassListItem {
  std::string id;
  std::string name;
  int kind = 1;  // 1 class, 2 group
};

struct ServiceItem {
  std::string id;
  std::string name;
  std::string subject;
  std::string teacher;
};

struct StudentItem {
  std::string id;
  std::string name;
  int kind = 4;
};

void to_json(nlohmann::json& j, const ClassListItem& v);
void from_json(const nlohmann::json& j, ClassListItem& v);
void to_json(nlohmann::json& j, const ServiceItem& v);
void from_json(const nlohmann::json& j, ServiceItem& v);
void to_json(nlohmann::json& j, const StudentItem& v);
void from_json(const nlohmann::json& j, StudentItem& v);

// Requests. `cls` and `period` are references in {N, G, L} form; `teacher` is the user resource.
OperationRequest teacherClassesBootstrapRequest();
OperationRequest teacherClassesRequest(const nlohmann::json& cls, const nlohmann::json& period);
OperationRequest teacherServicesRequest(const nlohmann::json& teacher, const nlohmann::json& cls,
                                        const nlohmann::json& period);
OperationRequest classStudentsRequest(const nlohmann::json& cls, const nlohmann::json& period);

// Decoders of the answers' data member.
std::vector<ClassListItem> decodeClassList(const nlohmann::json& data);
std::vector<ServiceItem> decodeServices(const nlohmann::json& data);
std::vector<StudentItem> decodeStudents(const nlohmann::json& data);

asio::awaitable<std::vector<ClassListItem>> teacherClassesBootstrap(SessionHandle& session);
asio::awaitable<std::vector<ClassListItem>> teacherClasses(SessionHandle& session, EntityRef cls,
                                                           Period period);
asio::awaitable<std::vector<ServiceItem>> teacherServices(SessionHandle& session, EntityRef cls,
                                                          Period period);
asio::awaitable<std::vector<StudentItem>> classStudents(SessionHandle& session, EntityRef cls,
                                                        Period period);

}  // namespace brivel::pronote
