// A student's report card ("bulletin") for a period, and the link to its PDF.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

struct ReportCardAssessment {
  std::string name;
  std::string value;
};

struct ReportCardAverages {
  double student;  // not a number when absent or unreadable (null in JSON)
  double classOverall;
  double max;
  double min;
};

struct ReportCardTeacher {
  std::string name;
  std::string id;
};

struct ReportCardSubject {
  Subject subject;
  nlohmann::json subjectGroup;  // the V of SurMatiere, absent when none
  double coef = 0;  // "1,5" is 1.5
  ReportCardAverages averages{};
  std::vector<std::string> assessments;
  std::vector<ReportCardTeacher> teachers;
};

struct ReportCard {
  std::vector<ReportCardAssessment> overallAssessments;
  std::string graph;
  std::vector<ReportCardSubject> subjects;
  std::string url;
};

void to_json(nlohmann::json& j, const ReportCardAssessment& v);
void to_json(nlohmann::json& j, const ReportCardAverages& v);
void to_json(nlohmann::json& j, const ReportCardTeacher& v);
void to_json(nlohmann::json& j, const ReportCardSubject& v);
void to_json(nlohmann::json& j, const ReportCard& v);

// "14,5" -> 14.5; NaN for anything that does not start with a number.
double readAverage(const nlohmann::json& v);
// Percent-escapes what a URI may not hold, keeping reserved characters such as "/".
std::string encodeURI(std::string_view text);

// The period always travels with kind 2 here.
nlohmann::json reportCardPeriodRef(const Period& period);
OperationRequest gradebookRequest(const nlohmann::json& period, const nlohmann::json& student,
                                  const nlohmann::json& cls);
OperationRequest gradebookPDFRequest(const nlohmann::json& period);

// Raises PageUnavailableError for an empty answer or one carrying a `message`. `url` is left empty.
ReportCard decodeReportCard(const nlohmann::json& data);
std::string decodeGradebookPDF(const nlohmann::json& data, std::string_view instanceUrl);

asio::awaitable<ReportCard> gradebook(SessionHandle& session, Period period,
                                      std::optional<EntityRef> student,
                                      std::optional<EntityRef> cls);
asio::awaitable<std::string> gradebookPDF(SessionHandle& session, Period period);

}  // namespace brivel::pronote
