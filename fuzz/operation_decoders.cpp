// Every decoder of an operation's answer, fed arbitrary JSON: the leading byte picks the
// decoder, the rest is the answer's data member. A decoder may refuse the answer with an
// exception; it must never crash, hang or read out of bounds.
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "pronote/attendance.hpp"
#include "pronote/auth.hpp"
#include "pronote/cahier.hpp"
#include "pronote/classes.hpp"
#include "pronote/discussions.hpp"
#include "pronote/gradebook.hpp"
#include "pronote/grades.hpp"
#include "pronote/info.hpp"
#include "pronote/resources.hpp"
#include "pronote/timetable.hpp"
#include "pronote/values.hpp"

using namespace brivel::pronote;
using json = nlohmann::json;

namespace {

// A signed-in session as the decoders see it: links and attachments need its address and keys.
SessionHandle& session() {
  // Built on the first call and never freed; later inputs get the same object through the static
  // pointer, so anything a decoder wrote into it would carry over to the next input.
  static SessionHandle* handle = [] {
    auto* s = new SessionHandle();
    s->information.url = "https://demo.example/pronote";
    s->information.id = 7;
    s->information.accountKind = 8;
    s->information.aesKey = "0123456789abcdef";
    s->information.aesIV = std::string(16, '\x5a');
    s->instance.version = Version{2025, 2, 4};
    return s;
  }();
  return *handle;
}

// A constant clock, so that a saved input decodes the same way on each replay. It is passed both
// as a function and, once called, as a value.
Date fixedNow() {
  return Date(std::chrono::seconds(1'760'000'000));
}

using Decoder = std::function<void(const json&)>;

// The position in this list is the selector's meaning. With the 23 entries here, selector 2
// reaches decodeUserParameters, and so does 25, since 25 % 23 = 2. Inserting or reordering entries
// sends saved inputs to other decoders; appending one keeps selectors 0 to 22 in place but shifts
// the larger ones.
const std::vector<Decoder>& decoders() {
  static const std::vector<Decoder> all = {
      [](const json& j) { (void)decodeInstanceInformation(j); },
      [](const json& j) { (void)decodeInstanceParameters(j, std::nullopt, fixedNow); },
      [](const json& j) { (void)decodeUserParameters(j, session()); },
      [](const json& j) { (void)decodeAuthorizations(j); },
      [](const json& j) { (void)decodeClassList(j); },
      [](const json& j) { (void)decodeServices(j); },
      [](const json& j) { (void)decodeStudents(j); },
      [](const json& j) { (void)decodeGradesPage(j); },
      [](const json& j) {
        TimetableCalendar calendar;
        calendar.firstMonday = fixedNow();
        calendar.blocksPerDay = 20;
        calendar.endings = {"08h55", "09h50", "10h45"};
        calendar.clock = fixedNow;
        (void)decodeTimetable(j, calendar);
      },
      [](const json& j) { (void)decodeCahierPage(j); },
      [](const json& j) { (void)decodeCahierSaveResult(j, j); },
      [](const json& j) { (void)decodeLessonResource(j, session()); },
      [](const json& j) { (void)decodeAssignment(j, session()); },
      [](const json& j) {
        // A new cache per input, so that a result does not depend on the inputs decoded before it.
        DiscussionCache cache;
        (void)decodeDiscussions(j, cache, fixedNow());
      },
      [](const json& j) { (void)decodeDiscussionMessages(j, session()); },
      [](const json& j) { (void)decodeRecipients(j, 3); },
      [](const json& j) { (void)decodeAttendanceSheet(j); },
      [](const json& j) { (void)decodeReportCard(j); },
      [](const json& j) { (void)decodeGradebookPDF(j, "https://demo.example/pronote"); },
      [](const json& j) { (void)decodeAttachment(j, session()); },
      [](const json& j) { checkAccess(j); },
      [](const json& j) { (void)buildSecurityHandle(j, j, "prof"); },
      [](const json& j) {
        (void)decodeSubject(j);
        (void)decodeTheme(j);
      },
  };
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [selector, rest] = brivel::fuzz::split(data, size);
  // With exceptions off, malformed text comes back as a discarded value instead of a throw. An
  // empty input or a lone selector byte ends here too, because empty text is not JSON.
  const json answer = json::parse(rest, nullptr, false);
  if (answer.is_discarded()) return 0;
  try {
    // Only std::exception counts as a refusal; anything else thrown leaves the function and stops
    // the run.
    decoders()[selector % decoders().size()](answer);
  } catch (const std::exception&) {
  }
  return 0;
}
