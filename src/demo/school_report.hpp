// Report cards of the sample school, worked out from the grade books (the teacher's own
// subjects) and from a stable per-student draw for the colleagues' subjects.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/school.hpp"

namespace brivel::demo {

struct ReportLine {
  Subject subject;
  std::string subject_group;
  int coefficient = 1;
  std::optional<double> student;  // none when nothing was graded
  std::optional<double> class_average;
  std::optional<double> max;
  std::optional<double> min;
  std::vector<std::string> appraisals;
  std::vector<std::pair<std::string, std::string>> teachers;  // name, id
};

struct ReportCardData {
  std::vector<ReportLine> lines;
  std::vector<std::pair<std::string, std::string>> general;  // heading, text
  std::string graph;
};

// The average /20 of one student in one service over a period (coefficients applied), or none.
std::optional<double> service_average(const School& school, const Service& service,
                                      const Period& period, const std::string& student_id);
ReportCardData report_card(const School& school, const Student& student, const Period& period);
// 14.5 → "14,5" (two decimals at most, as report cards write them).
std::string decimal_comma(double value);

}  // namespace brivel::demo
