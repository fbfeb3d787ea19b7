/*
 * Works out a student's report card for one period. The teacher's own subjects come first,
 * averaged from the grade books; the colleagues' subjects follow, drawn from a generator seeded by
 * student, period and subject, so the same card comes out each time. The first average of the
 * teacher's subjects also sets the level around which the colleagues' marks are drawn, which is
 * why those lines are built second. The general appraisal and the bar graph are then taken from
 * all the lines.
 */
#include "demo/school_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "demo/school_names.hpp"

namespace brivel::demo {

namespace {

// Reads a grade or a scale written with a decimal comma; none for special values and blanks.
std::optional<double> number_of(const std::string& text) {
  // The first character decides: "13,5" goes on to become 13.5, while "Abs", "|1" and a blank give
  // none. It also ensures stod finds a number to read.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return std::nullopt;
  std::string copy = text;
  std::replace(copy.begin(), copy.end(), ',', '.');
  return std::stod(copy);
}

// FNV-1a: a draw that stays the same from one build to the next.
std::uint32_t stable_hash(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  // Unsigned 32-bit arithmetic wraps by definition, which the hash relies on. std::hash makes no
  // promise of equal results between builds.
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

double round2(double value) {
  return std::round(value * 100.0) / 100.0;
}

// A colleague's subject; teacher_id must be the id of a correspondent, as report_card reads that
// person's name.
struct OtherSubject {
  const char* id;
  const char* name;
  const char* color;
  const char* group;
  int coefficient;
  const char* teacher_id;
};

constexpr OtherSubject kOthers[] = {
    {"MAT-FR", "FRANCAIS", "#C0392B", "Enseignements littéraires", 4, "PROF-2"},
    {"MAT-HG", "HISTOIRE-GEOGRAPHIE", "#8E6C3A", "Enseignements littéraires", 3, "PROF-3"},
    {"MAT-ANG", "ANGLAIS LV1", "#5B2C6F", "Langues vivantes", 3, "PROF-5"},
    {"MAT-PC", "PHYSIQUE-CHIMIE", "#16A085", "Enseignements scientifiques", 2, "PROF-4"},
    {"MAT-SVT", "SCIENCES VIE & TERRE", "#27AE60", "Enseignements scientifiques", 2, "PROF-6"},
    {"MAT-EPS", "ED.PHYSIQUE & SPORT.", "#2980B9", "Autres enseignements", 2, "PROF-7"},
};

std::string appraisal_for(double average) {
  auto phrases = names::appraisals();
  // Truncates to a position: 9.5 gives 2.85, so 2. The clamp is needed at the top, where 20 gives
  // 6, one past the last phrase.
  auto index = static_cast<std::size_t>(
      std::clamp(average / 20.0 * phrases.size(), 0.0, static_cast<double>(phrases.size() - 1)));
  return std::string(phrases[index]);
}

}  // namespace

std::string decimal_comma(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", round2(value));
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  // The two decimals guarantee a point that stops the loop above, so "100.00" becomes "100." and
  // then "100", never "1".
  if (text.back() == '.') text.pop_back();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::optional<double> service_average(const School& school, const Service& service,
                                      const Period& period, const std::string& student_id) {
  double total = 0, weights = 0;
  for (const auto& work : school.graded_works) {
    // Works are chosen by date, both ends included, not by their period id, so the whole-year
    // period gathers the works of all terms.
    if (work.service_id != service.id || work.date < period.start || work.date > period.end) {
      continue;
    }
    auto scale = number_of(work.scale);
    auto weight = number_of(work.coefficient);
    if (!scale || *scale <= 0 || !weight) continue;
    for (const auto& grade : work.grades) {
      if (grade.student_id != student_id) continue;
      if (auto value = number_of(grade.value)) {
        // Brings each mark to 20 before weighting. "7,5" out of 10 with coefficient 0,5 adds 7.5
        // and weight 0.5; "12" out of 20 with coefficient 2 adds 24 and weight 2; the average is
        // 31.5 / 2.5 = 12.6.
        total += *value / *scale * 20.0 * *weight;
        weights += *weight;
      }
    }
  }
  if (weights == 0) return std::nullopt;
  return round2(total / weights);
}

ReportCardData report_card(const School& school, const Student& student, const Period& period) {
  ReportCardData card;
  const Group* home = school.class_of(student);
  std::vector<const Service*> taught;
  for (const auto& service : school.services) {
    const Group* group = school.find_group(service.group_id);
    // Membership of the group decides, not the class, so a 4A student who also takes Latin gets
    // both lines.
    if (std::find(group->student_ids.begin(), group->student_ids.end(), student.id) !=
        group->student_ids.end()) {
      taught.push_back(&service);
    }
  }
  std::vector<double> own;
  for (const Service* service : taught) {
    ReportLine line;
    line.subject = *school.find_subject(service->subject_id);
    line.subject_group = "Enseignements scientifiques";
    line.coefficient = std::stoi(service->coefficient);
    line.student = service_average(school, *service, period, student.id);
    // Averages of the whole group, this student included. Those without a mark are left out rather
    // than counted as zero.
    std::vector<double> all;
    for (const auto& id : school.find_group(service->group_id)->student_ids) {
      if (auto value = service_average(school, *service, period, id)) all.push_back(*value);
    }
    if (!all.empty()) {
      double sum = 0;
      for (double v : all) sum += v;
      line.class_average = round2(sum / all.size());
      line.max = *std::max_element(all.begin(), all.end());
      line.min = *std::min_element(all.begin(), all.end());
    }
    if (line.student) {
      line.appraisals.push_back(appraisal_for(*line.student));
      own.push_back(*line.student);
    }
    line.teachers.emplace_back(school.teacher.name, school.teacher.id);
    card.lines.push_back(std::move(line));
  }
  // The services' order makes this the class's mathematics when it has marks; 12 stands in when
  // the student has no average at all.
  double base = own.empty() ? 12.0 : own.front();
  // Colleagues have graded nothing yet in a period that has not started.
  bool started = period.start <= school.now.day;
  for (const auto& other : kOthers) {
    std::mt19937 rng(stable_hash(student.id + period.id + other.id));
    std::normal_distribution<double> noise(0.0, 2.0);
    ReportLine line;
    line.subject = {other.id, other.name, other.color};
    line.subject_group = other.group;
    line.coefficient = other.coefficient;
    line.teachers.emplace_back(school.find_correspondent(other.teacher_id)->name, other.teacher_id);
    if (!started) {
      card.lines.push_back(std::move(line));
      continue;
    }
    line.student = round2(std::clamp(base + noise(rng), 2.0, 19.5));
    double spread = 1.0 + std::uniform_real_distribution<double>(0.0, 1.5)(rng);
    line.class_average = round2(std::clamp(11.0 + noise(rng) / 2, 8.0, 15.0));
    line.max = round2(std::min(20.0, *line.class_average + 4.0 * spread));
    line.min = round2(std::max(0.0, *line.class_average - 4.5 * spread));
    // The drawn range may not contain the student's own mark. With a class average of 11 and a
    // spread of 1 the maximum is 15; a student at 17.2 raises it to 17.2.
    line.max = std::max(*line.max, *line.student);
    line.min = std::min(*line.min, *line.student);
    line.appraisals.push_back(appraisal_for(*line.student));
    card.lines.push_back(std::move(line));
  }
  double sum = 0;
  int count = 0;
  for (const auto& line : card.lines) {
    // The comma keeps both updates under the condition. Coefficients are not applied: each subject
    // with a mark counts once.
    if (line.student) sum += *line.student, ++count;
  }
  double overall = count ? sum / count : 0;
  card.general = {{"Appréciation générale", count ? appraisal_for(overall) : ""},
                  {"Professeur principal", home ? "Élève de " + home->name + "." : ""}};
  // Starts with a backslash and the letter n, two characters, not a line break. The bar is ten
  // units per point, cut to a whole number: 12.64 gives 126 of 200.
  card.graph =
      "\\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"20\">"
      "<rect width=\"" +
      std::to_string(static_cast<int>(overall * 10)) + "\" height=\"20\" fill=\"#2E6BD8\"/></svg>";
  return card;
}

}  // namespace brivel::demo
