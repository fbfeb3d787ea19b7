/*
 * Fetches a student's report card for a period, decodes it into plain structures and writes those
 * as JSON. gradebook builds the request, moves the session to the gradebook tab, sends, decodes,
 * and then has gradebookPDF make a second request whose link fills the card's url. The request
 * builders and decoders do no I/O and need no session. Averages and coefficients may be text with
 * a decimal comma, which readAverage turns into numbers.
 */
#include "pronote/gradebook.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

void to_json(json& j, const ReportCardAssessment& v) {
  j = json{{"name", v.name}, {"value", v.value}};
}
void to_json(json& j, const ReportCardAverages& v) {
  j = json{
      {"student", v.student}, {"classOverall", v.classOverall}, {"max", v.max}, {"min", v.min}};
}
void to_json(json& j, const ReportCardTeacher& v) {
  j = json{{"name", v.name}, {"id", v.id}};
}
void to_json(json& j, const ReportCardSubject& v) {
  j = json{{"subject", v.subject},
           {"coef", v.coef},
           {"averages", v.averages},
           {"assessments", v.assessments},
           {"teachers", v.teachers}};
  if (!v.subjectGroup.is_null()) j["subjectGroup"] = v.subjectGroup;
}
void to_json(json& j, const ReportCard& v) {
  j = json{{"overallAssessments", v.overallAssessments},
           {"graph", v.graph},
           {"subjects", v.subjects},
           {"url", v.url}};
}

double readAverage(const json& v) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return kNaN;
  std::string s = v.get<std::string>();
  for (char& c : s)
    if (c == ',') c = '.';
  // strtod stops at the first character it cannot use, so "12,5 pts" gives 12.5, while "Abs"
  // leaves end at begin and gives NaN. The dot counts as the decimal sign only under a numeric
  // locale that uses it, such as the default "C".
  const char* begin = s.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  return end == begin ? kNaN : value;
}

std::string encodeURI(std::string_view text) {
  static const std::string_view kKept = ";,/?:@&=+$-_.!~*'()#";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Both std::isalnum and the shift below need unsigned bytes. Each byte of a multi-byte character
  // is escaped by itself, so 0xC3 0xA9 becomes %C3%A9. A percent sign is not in the kept set and
  // becomes %25, so text that is already escaped would be escaped twice.
  for (unsigned char c : text) {
    if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

json reportCardPeriodRef(const Period& period) {
  return json{{"N", period.id}, {"G", 2}, {"L", period.name}};
}

// A null class or student is sent as an empty object, so the three members are always present.
OperationRequest gradebookRequest(const json& period, const json& student, const json& cls) {
  return {"PageBulletins",
          json{{"classe", cls.is_null() ? json::object() : cls},
               {"eleve", student.is_null() ? json::object() : student},
               {"periode", period}},
          TabLocation::Gradebook};
}

OperationRequest gradebookPDFRequest(const json& period) {
  return {"GenerationPDF",
          json{{"avecCodeCompetences", false},
               {"genreGenerationPDF", 2},
               {"options", json{{"adapterHauteurService", false},
                                {"desEleves", false},
                                {"gererRectoVerso", false},
                                {"hauteurServiceMax", 15},
                                {"hauteurServiceMin", 10},
                                {"piedMonobloc", true},
                                {"portrait", true},
                                {"taillePolice", 6.5},
                                {"taillePoliceMin", 5},
                                {"taillePolicePied", 6.5},
                                {"taillePolicePiedMin", 5}}},
               {"periode", period}},
          TabLocation::Gradebook};
}

namespace {

std::vector<ReportCardTeacher> professorsOf(const json& item) {
  std::vector<ReportCardTeacher> out;
  for (const auto& p : listOf(item, "ListeProfesseurs"))
    out.push_back({text(p, "L"), text(p, "N")});
  return out;
}

ReportCardSubject decodeSubjectLine(const json& item) {
  ReportCardSubject s;
  s.subject = decodeSubject(valueOf(item, "Matiere"));
  s.subjectGroup = valueOf(item, "SurMatiere");
  // Coefficients come as "2" or "1,5"; a half coefficient is not a zero one.
  const double coef = readAverage(valueOf(item, "Coefficient"));
  // NaN, the result for unreadable text, becomes 0, while "1,5" stays 1.5.
  s.coef = std::isfinite(coef) ? coef : 0;
  // The values are assigned by position, in the order ReportCardAverages declares them: student,
  // class, max, min.
  s.averages = {readAverage(valueOf(item, "MoyenneEleve")),
                readAverage(valueOf(item, "MoyenneClasse")),
                readAverage(valueOf(item, "MoyenneSup")), readAverage(valueOf(item, "MoyenneInf"))};
  s.assessments = labels(listOf(item, "ListeAppreciations"));
  // A line with elements takes its teachers from those, and its own ListeProfesseurs is then not
  // read. Teachers are not compared, so one named in two elements appears twice.
  if (has(item, "ListeElements")) {
    for (const auto& element : listOf(item, "ListeElements"))
      for (auto& t : professorsOf(element)) s.teachers.push_back(std::move(t));
  } else {
    s.teachers = professorsOf(item);
  }
  return s;
}

}  // namespace

ReportCard decodeReportCard(const json& data) {
  if (!data.is_object() || data.empty() || data.contains("message")) throw PageUnavailableError();
  ReportCard card;
  for (const auto& a : listOf(valueOf(data, "ObjetListeAppreciations"), "ListeAppreciations"))
    card.overallAssessments.push_back({text(a, "Intitule"), text(a, "L")});
  card.graph = text(data, "graphe");
  // The search is for a backslash followed by the letter n, two characters in the text and not a
  // line break. Only the first such pair is removed.
  if (auto at = card.graph.find("\\n"); at != std::string::npos) card.graph.erase(at, 2);
  for (const auto& item : listOf(data, "ListeServices"))
    card.subjects.push_back(decodeSubjectLine(item));
  return card;
}

std::string decodeGradebookPDF(const json& data, std::string_view instanceUrl) {
  // Only the path is escaped; instanceUrl is used as given. A path "a b.pdf" gives instanceUrl
  // followed by "/a%20b.pdf".
  return std::string(instanceUrl) + "/" + encodeURI(textValue(valueOf(data, "url")));
}

asio::awaitable<std::string> gradebookPDF(SessionHandle& session, Period period) {
  const json answer =
      co_await sendOperation(session, gradebookPDFRequest(reportCardPeriodRef(period)));
  co_return decodeGradebookPDF(answerData(session, answer), session.information.url);
}

asio::awaitable<ReportCard> gradebook(SessionHandle& session, Period period,
                                      std::optional<EntityRef> student,
                                      std::optional<EntityRef> cls) {
  // The request is built before the first suspension: GCC 12 can lose by-value coroutine
  // parameters that were converted from another type by the caller.
  const OperationRequest request = gradebookRequest(
      reportCardPeriodRef(period), student ? json(*student) : json(), cls ? json(*cls) : json());
  co_await navigateToTab(session, TabLocation::Gradebook);
  const json answer = co_await sendOperation(session, request);
  ReportCard card = decodeReportCard(answerData(session, answer));
  // decodeReportCard leaves the url empty, so it is filled here. An error from this second request
  // leaves the coroutine, and the card already decoded is lost with it.
  card.url = co_await gradebookPDF(session, period);
  co_return card;
}

}  // namespace brivel::pronote
