// The files behind the links the sample school hands out: the attachments of the cahier de textes
// and of messages, and the report cards of a period generated as one PDF.
#include <algorithm>
#include <cctype>

#include "demo/documents.hpp"
#include "demo/handlers_common.hpp"
#include "demo/school_report.hpp"

namespace brivel::demo {

namespace {

// The identifier in a link is this prefix, the period's id and, for one student, the separator and
// the student's id: period P1 and student S7 give "BULLETINS-P1:S7". report_cards_link() builds it
// and the handler in register_file_handlers() takes it apart, so both must change together. An
// identifier that starts with the prefix is never looked up among the attachments.
constexpr std::string_view kReportCardsPrefix = "BULLETINS-";
// Between the period and the student in the identifier of one student's report card.
constexpr char kStudentSeparator = ':';

// The result points into the vector, so it holds only while the vector is unchanged; null when no
// id matches.
const Attachment* find_in(const std::vector<Attachment>& attachments, const std::string& id) {
  auto it = std::find_if(attachments.begin(), attachments.end(),
                         [&](const Attachment& a) { return a.id == id; });
  return it == attachments.end() ? nullptr : &*it;
}

// Searches lesson contents, then homework, then message files, and the first match wins if an id
// occurs twice. The kind is not checked here, so the caller must do it. The pointer leads into the
// school's own data and is to be used while the school's mutex is held.
const Attachment* find_attachment(const School& school, const std::string& id) {
  for (const auto& [lesson, entry] : school.cahier) {
    for (const auto& content : entry.contents) {
      if (const Attachment* a = find_in(content.attachments, id)) return a;
    }
    for (const auto& work : entry.homework) {
      if (const Attachment* a = find_in(work.attachments, id)) return a;
    }
  }
  for (const auto& thread : school.threads) {
    for (const auto& message : thread.messages) {
      if (const Attachment* a = find_in(message.files, id)) return a;
    }
  }
  return nullptr;
}

bool is_pdf_name(const std::string& name) {
  // Without this test, size() - 4 would wrap around on a shorter name and substr() would throw.
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // The case is folded on the last four characters only, so "Cours.PDF" counts as a PDF. The
  // lambda takes unsigned char because tolower() is undefined for negative values, which the bytes
  // of accented letters can be.
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".pdf";
}

// What a file joined by the teacher or a colleague holds in the demo: its name and where it
// comes from.
ExternalFile attachment_file(const School& school, const Attachment& attachment) {
  const std::vector<std::string> lines = {"Document de demonstration", school.establishment};
  if (is_pdf_name(attachment.name)) {
    return {"application/pdf", text_pdf(attachment.name, lines)};
  }
  return {"text/plain; charset=utf-8", attachment.name + "\n" + lines[0] + "\n" + lines[1] + "\n"};
}

// One line per subject under a short heading. A class that cannot be found leaves its name blank,
// and a subject without a value for the student shows "-", so missing data never prevents the
// document from being made.
ExternalFile report_card_file(const School& school, const Period& period,
                              const Student& student) {
  const Group* home = school.find_group(student.class_id);
  std::vector<std::string> lines = {school.establishment, "Élève : " + student.name,
                                    "Classe : " + (home ? home->name : std::string()), ""};
  for (const auto& line : report_card(school, student, period).lines) {
    lines.push_back(line.subject.name + " : " +
                    (line.student ? decimal_comma(*line.student) : std::string("-")));
  }
  return {"application/pdf", text_pdf("Bulletin - " + period.name, lines)};
}

// Lists only groups of kind 1, each with its number of students: a class 3A of 24 students gives
// "Classe 3A : 24 bulletins". The report cards themselves are not in it.
ExternalFile report_cards_file(const School& school, const Period& period) {
  std::vector<std::string> lines = {school.establishment, "Professeur : " + school.teacher.name,
                                    ""};
  for (const auto& group : school.groups) {
    if (group.kind != 1) continue;
    lines.push_back("Classe " + group.name + " : " + std::to_string(group.student_ids.size()) +
                    " bulletins");
  }
  return {"application/pdf", text_pdf("Bulletins - " + period.name, lines)};
}

}  // namespace

// Used both to write a link and to check the name that comes back with it, so a change of wording
// here makes the links already handed out answer nothing. A null student means the document for
// the whole period.
std::string report_cards_file_name(const Period& period, const Student* student) {
  if (student) return "Bulletin " + period.name + " - " + student->name + ".pdf";
  return "Bulletins " + period.name + ".pdf";
}

std::string report_cards_link(const ServerSession& session, const Period& period,
                              const Student* student) {
  std::string id = std::string(kReportCardsPrefix) + period.id;
  if (student) id += kStudentSeparator + student->id;
  return external_file_link(session, id, report_cards_file_name(period, student));
}

void register_file_handlers(HandlerRegistry& registry, School& school) {
  registry.set_files([&school](const ServerSession&, const std::string& id,
                               const std::string& name) -> std::optional<ExternalFile> {
    // Held until the file is built: the period, student and attachment pointers below lead into
    // the school, while the returned file owns its bytes.
    std::lock_guard lock(school.mutex);
    // rfind() from position 0 can match only at the start, so this is a prefix test.
    if (id.rfind(kReportCardsPrefix, 0) == 0) {
      const std::string rest = id.substr(kReportCardsPrefix.size());
      // For "P1:S7" the split is at 2, giving period "P1" and student "S7". Without a separator it
      // is npos, and substr(0, npos) keeps the whole text as the period.
      const auto split = rest.find(kStudentSeparator);
      const Period* period = school.find_period(rest.substr(0, split));
      const Student* student =
          split == std::string::npos ? nullptr : school.find_student(rest.substr(split + 1));
      // The period is tested first because the name check dereferences it. A separator with an
      // unknown student is refused on its own account: a null student would otherwise select the
      // document of the whole period.
      if (period == nullptr || (split != std::string::npos && student == nullptr) ||
          name != report_cards_file_name(*period, student)) {
        return std::nullopt;
      }
      return student ? report_card_file(school, *period, *student)
                     : report_cards_file(school, *period);
    }
    // Links (kind 0) point elsewhere; only files are served here, under their own name.
    const Attachment* attachment = find_attachment(school, id);
    if (attachment == nullptr || attachment->kind != 1 || attachment->name != name) {
      return std::nullopt;
    }
    return attachment_file(school, *attachment);
  });
}

}  // namespace brivel::demo
