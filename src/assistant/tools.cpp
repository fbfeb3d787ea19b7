/*
 * Runs the tools the model asks for and returns each result as JSON text. executeTool checks for
 * an active session, run picks the method by tool name, and the methods fetch through the data
 * service or directly from Pronote. Class, grade and discussion look-ups share the caches of the
 * active session, so one tool call can reuse what an earlier one loaded. Bad arguments become a
 * JSON value with an error entry, and exceptions thrown below executeTool's check are turned into
 * one as well, so the model can read what went wrong and try again.
 */
#include "assistant/tools.hpp"

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "access/lookups.hpp"
#include "access/screen_serialize.hpp"
#include "host/log.hpp"
#include "pronote/discussions.hpp"
#include "pronote/resources.hpp"
#include "pronote/timetable.hpp"

namespace brivel::assistant {
namespace {

using json = nlohmann::json;

json parameter(const char* type, const char* description) {
  return {{"type", type}, {"description", description}};
}

// Wraps a tool in the nested function-calling shape. The braces passed as `properties` become a
// JSON object because each inner pair starts with a string; `required` must be built with
// json::array so that it stays a list.
json tool(const char* name, const char* description, json properties, json required) {
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters",
             {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}}}}}};
}

// A text argument under its name or its French alias; empty texts count as absent.
std::optional<std::string> textArg(const json& args, const char* name,
                                   const char* alias = nullptr) {
  // The name is tried before the alias, and a value of an unusable type does not stop the search:
  // {"class": null, "classe": "6A"} gives "6A".
  for (const char* key : {name, alias}) {
    if (!key || !args.is_object()) continue;
    auto it = args.find(key);
    if (it == args.end()) continue;
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
    // The model may send a bare number for a name: {"class": 602} is read as "602".
    if (it->is_number()) return it->dump();
  }
  return std::nullopt;
}

json classNames(const std::vector<pronote::EntityRef>& classes) {
  json names = json::array();
  for (const auto& c : classes) names.push_back(c.label.value_or(""));
  return names;
}

// The error shape used for most failures; the discussion tools answer with the text directly under
// "error" instead.
json failure(const std::string& message) { return {{"error", true}, {"message", message}}; }

// Splits on any run of whitespace, so blank text gives an empty list and no word is ever empty.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). "été" is five bytes but three
// characters, so accented words meet the same length limits as plain ones.
std::size_t codePoints(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// "Pronote's object lacked a value": the decoders read "V" and "N" with at().
bool missingProtocolMember(const std::exception& e) {
  // Only at() on an absent key is meant here. The library quotes the key in its message, so the
  // text is searched for the two names; another out_of_range keeps its own message in executeTool.
  if (!dynamic_cast<const json::out_of_range*>(&e)) return false;
  const std::string what = e.what();
  return what.find("key 'V'") != std::string::npos || what.find("key 'N'") != std::string::npos;
}

// Gives one lower-cased text per cache entry, in cache order, so an index found in this list is
// also an index into the cache.
std::vector<std::string> discussionHaystacks(const pronote::DiscussionCache& cache) {
  std::vector<std::string> out;
  for (const auto& d : cache._) {
    if (!d) {
      // A null entry still takes a place, otherwise the later indexes would shift. It can be
      // matched when there are no keywords, which is why callers test the entry before using it.
      out.emplace_back();
      continue;
    }
    out.push_back(access::lowerCase(d->subject + " " + d->creator.value_or("") + " " +
                                    d->recipientName.value_or("")));
  }
  return out;
}

}  // namespace

// Built on the first call and then shared. A tool's name has to agree with the tests in run, and
// with toolStatusText if it is to have its own progress text; the argument names must be those the
// methods read.
const json& toolCatalogue() {
  static const json catalogue = json::array({
      tool("get_timetable", "Récupère l'emploi du temps pour une date donnée",
           {{"date", parameter("string", "Date au format YYYY-MM-DD. Par défaut aujourd'hui.")}},
           json::array()),
      tool("get_classes", "Liste les classes de l'enseignant.",
           {{"period", parameter("string", "Nom du trimestre (ex: 'Trimestre 1').")}},
           json::array()),
      tool("get_grades", "Récupère les DEVOIRS, notes, contrôles et évaluations d'une classe.",
           {{"class", parameter("string", "Nom de la classe. Requis.")},
            {"service", parameter("string", "Nom de la matière.")},
            {"period", parameter("string", "Nom du trimestre.")}},
           json::array({"class"})),
      tool("get_bulletin", "Récupère le bulletin d'un élève.",
           {{"student", parameter("string", "Nom de l'élève. Requis.")},
            {"class", parameter("string", "Nom de la classe. Optionnel.")},
            {"period", parameter("string", "Nom du trimestre.")}},
           json::array({"student"})),
      tool("get_students", "Liste les élèves d'une classe.",
           {{"class", parameter("string", "Nom de la classe. Requis.")},
            {"period", parameter("string", "Nom du trimestre.")}},
           json::array({"class"})),
      tool("list_discussions", "Liste les discussions/messages Pronote.",
           {{"limit", parameter("number", "Nombre maximum (défaut 3).")}}, json::array()),
      tool("read_discussion", "Lit les messages d'une discussion",
           {{"subject", parameter("string", "Mots-clés du sujet")},
            {"date", parameter("string", "Date au format YYYY-MM-DD")}},
           json::array()),
      tool("send_message", "Envoie un message dans une discussion existante",
           {{"subject", parameter("string", "Mots-clés du sujet")},
            {"content", parameter("string", "Texte du message")}},
           json::array({"subject", "content"})),
      tool("get_resources", "Récupère le cahier de textes.",
           {{"from", parameter("string", "Date début YYYY-MM-DD")},
            {"to", parameter("string", "Date fin YYYY-MM-DD")}},
           json::array()),
  });
  return catalogue;
}

std::string toolStatusText(const std::string& name) {
  static const std::map<std::string, std::string> texts = {
      {"get_timetable", "Consultation de l'emploi du temps..."},
      {"get_classes", "Récupération des classes..."},
      {"get_grades", "Consultation des notes..."},
      {"get_bulletin", "Consultation du bulletin..."},
      {"get_students", "Récupération de la liste des élèves..."},
      {"list_discussions", "Chargement des discussions..."},
      {"read_discussion", "Lecture de la discussion..."},
      {"send_message", "Envoi du message..."},
      {"get_resources", "Consultation du cahier de textes..."},
  };
  auto it = texts.find(name);
  return it == texts.end() ? "Traitement en cours..." : it->second;
}

// Expects haystacks that are already lower-cased, and returns the first that holds every keyword.
// "Sortie de la 6A" keeps only "sortie", since "de", "la" and "6a" have two characters or fewer.
// Keywords are found inside words too, so "note" matches "notes".
std::optional<std::size_t> matchDiscussionBySubject(const std::vector<std::string>& haystacks,
                                                    const std::string& subject, bool requireWord) {
  std::vector<std::string> keys;
  for (auto& w : words(access::lowerCase(subject)))
    if (codePoints(w) > 2) keys.push_back(w);
  if (keys.empty() && requireWord) return std::nullopt;
  for (std::size_t i = 0; i < haystacks.size(); ++i) {
    // Stays true when there are no keywords, which is how a subject without a usable word selects
    // the first entry when requireWord is false.
    bool all = true;
    for (const auto& k : keys) all = all && haystacks[i].find(k) != std::string::npos;
    if (all) return i;
  }
  return std::nullopt;
}

// Catches whatever run throws and turns it into a failure value, so the caller gets JSON text
// either way. The three cases are tested in order: a missing protocol value, then a message
// containing "expir", then the exception's own text.
asio::awaitable<std::string> ToolExecutor::executeTool(std::string name, json args,
                                                       ConfirmSend confirm) {
  // Must stay outside the try block: inside it, a missing session would be reported to the model
  // as a tool error instead of reaching the caller.
  registry_.getActiveSession();  // no session: the caller's failure, not a result
  json result;
  std::optional<std::string> failed;
  try {
    // Named locals: temporaries inside a co_await expression are not safe with GCC 12.
    const json given = args.is_object() ? args : json::object();
    result = co_await run(name, given, confirm);
  } catch (const std::exception& e) {
    if (missingProtocolMember(e)) {
      failed = "L'outil \"" + name + "\" n'est pas disponible pour ce type de compte.";
    } else if (std::string(e.what()).find("expir") != std::string::npos) {
      failed = "La session Pronote a expiré. Reconnectez-vous.";
    } else {
      failed = std::string("Erreur : ") + e.what();
    }
    // The log keeps the raw exception text, which the first two cases above replace with a
    // friendlier sentence.
    host::log_warning("[ToolExecutor] " + name + " failed: " + e.what());
  }
  if (failed) result = failure(*failed);
  co_return access::serializeForScreens(result).dump();
}

// Only send_message receives `confirm`. An unknown name gives a failure value rather than an
// exception, so a tool name invented by the model does not end the exchange.
asio::awaitable<json> ToolExecutor::run(const std::string& name, const json& args,
                                        const ConfirmSend& confirm) {
  if (name == "get_timetable") co_return co_await getTimetable(args);
  if (name == "get_classes") co_return co_await getClasses();
  if (name == "get_grades") co_return co_await getGrades(args);
  if (name == "get_bulletin") co_return co_await getBulletin(args);
  if (name == "get_students") co_return co_await getStudents(args);
  if (name == "list_discussions") co_return co_await listDiscussions(args);
  if (name == "read_discussion") co_return co_await readDiscussion(args);
  if (name == "send_message") co_return co_await sendMessage(args, confirm);
  if (name == "get_resources") co_return co_await getResources(args);
  co_return failure("Outil inconnu : \"" + name + "\".");
}

// With a date, the timetable is requested from that day; without one, the whole current week is
// requested, its number counted from the first Monday given by the instance.
asio::awaitable<json> ToolExecutor::getTimetable(const json& args) {
  auto session = registry_.getActiveSession();
  pronote::Timetable timetable;
  if (auto date = textArg(args, "date")) {
    const pronote::Date start = access::parseDayText(*date);
    timetable = co_await pronote::timetableFromIntervals(*session, start);
  } else {
    const int week = pronote::translateToWeekNumber(data_.now(), session->instance.firstMonday);
    timetable = co_await pronote::timetableFromWeek(*session, week);
  }
  // Both options are turned on so that cancelled and planned classes are asked for too, and the
  // model can tell the teacher about them.
  pronote::TimetableOptions keepAll;
  keepAll.withCanceledClasses = true;
  keepAll.withPlannedClasses = true;
  // Works on `timetable` itself and its result is not used, so it has to run before the conversion
  // to JSON.
  pronote::parseTimetable(*session, timetable, keepAll);
  co_return json(timetable);
}

asio::awaitable<json> ToolExecutor::getClasses() {
  auto session = registry_.getActiveSession();
  auto classes = co_await data_.ensureClassesCache();
  // Having no class is an ordinary answer with a message, not an error.
  if (classes.empty()) co_return json{{"message", "Aucune classe trouvée pour ce compte enseignant."}};
  json list = json::array();
  for (const auto& c : classes)
    list.push_back({{"id", c.id}, {"name", c.label.value_or("")}, {"kind", c.kind.value_or(1)}});
  // Period names come with the classes so that the model can pass one back as the `period`
  // argument of other tools.
  json periods = json::array();
  for (const auto& p : session->instance.periods) periods.push_back(p.name);
  co_return json{{"classes", list}, {"periods", periods}};
}

asio::awaitable<json> ToolExecutor::getGrades(const json& args) {
  auto cls = textArg(args, "class", "classe");
  if (!cls) {
    // The class names go out with the error, so the model can pick one and call again without a
    // separate get_classes.
    auto classes = co_await data_.ensureClassesCache();
    co_return json{{"error", true},
                   {"message", "Paramètre 'class' requis."},
                   {"availableClasses", classNames(classes)}};
  }
  // Only DataError is handled here, which gives its message without the "Erreur : " prefix.
  // Anything else goes on to executeTool, where expired sessions are recognised.
  try {
    std::optional<std::string> service = textArg(args, "service");
    std::optional<std::string> period = textArg(args, "period");
    co_return co_await data_.fetchGrades(*cls, std::move(service), std::move(period));
  } catch (const access::DataError& e) {
    co_return failure(e.what());
  }
}

// Looks a student up in an index kept in the active grade cache. The first call loads the students
// of every class to fill it; later calls only search. Returns none when nothing matches and throws
// DataError when several students do.
asio::awaitable<std::optional<ToolExecutor::StudentMatch>> ToolExecutor::classOfStudent(
    const std::string& student) {
  auto cache = registry_.activeGradeCache();
  if (!cache->studentClassMapReady) {
    auto classes = co_await data_.ensureClassesCache();
    // Classes before groups: a student's class is the one a report card is asked for.
    std::stable_partition(classes.begin(), classes.end(),
                          [](const pronote::EntityRef& c) { return c.kind.value_or(1) == 1; });
    const pronote::Period period = data_.resolvePeriodOrEmpty(std::nullopt);
    for (const auto& cls : classes) {
      for (const auto& s : co_await data_.ensureStudentsCache(cls, period)) {
        // try_emplace keeps the first entry for a name. As classes were moved ahead of groups, a
        // pupil found in both 3A and a language group stays attached to 3A.
        cache->studentClassMap.try_emplace(
            access::lowerCase(s.label.value_or("")),
            access::StudentClassInfo{cls.label.value_or(""), s.label.value_or("")});
      }
    }
    // Set only once every class has been read. If a request throws midway, the next call goes
    // through the classes again, and the entries already present are left as they are.
    cache->studentClassMapReady = true;
  }
  const std::string wanted = access::lowerCase(student);
  // A complete name, whatever its case, is settled here, before the word search could find it
  // ambiguous.
  if (auto it = cache->studentClassMap.find(wanted); it != cache->studentClassMap.end())
    co_return StudentMatch{it->first, it->second.className};
  // Single letters are dropped: "Hugo M" searches for "hugo" alone. If no word is left, the answer
  // is none, because an empty list would match every student.
  std::vector<std::string> asked;
  for (auto& w : words(wanted))
    if (codePoints(w) >= 2) asked.push_back(w);
  if (asked.empty()) co_return std::nullopt;
  // Two steps, the first with any hit decides: every asked word equals a word of the name, then
  // every asked word (of three letters or more) begins one ("Martin" is MARTIN Hugo before
  // MARTINEZ Léa).
  for (const bool prefixes : {false, true}) {
    std::vector<StudentMatch> hits;
    std::string names;
    for (const auto& [key, info] : cache->studentClassMap) {
      const auto keyWords = words(key);
      bool all = true;
      for (const auto& w : asked) {
        bool found = false;
        // Word order does not matter: "Hugo Martin" finds "MARTIN Hugo". In the second step "mart"
        // also finds it, while "ma" is too short to count as a beginning.
        for (const auto& k : keyWords)
          found = found || k == w || (prefixes && codePoints(w) >= 3 && k.starts_with(w));
        all = all && found;
      }
      if (!all) continue;
      // The lower-case key serves as the name for later look-ups; the original spelling is kept
      // only for the message about several matches.
      hits.push_back(StudentMatch{key, info.className});
      names += (names.empty() ? "" : ", ") + info.name;
    }
    // Two pupils answering to the same name: the model must ask which one, never get the report
    // card of whichever comes first.
    if (hits.size() > 1)
      throw access::DataError("Plusieurs élèves correspondent à \"" + student + "\" : " + names);
    if (!hits.empty()) co_return hits.front();
  }
  co_return std::nullopt;
}

// Resolves class, then period, then student, because the student list is loaded for a given class
// and period. The report card is then requested with the two identifiers found.
asio::awaitable<json> ToolExecutor::getBulletin(const json& args) {
  auto student = textArg(args, "student", "eleve");
  if (!student) co_return failure("Paramètre 'student' requis.");
  auto cls = textArg(args, "class", "classe");
  // Report cards are fetched by identifier: the name is resolved once, in the class's own list,
  // and a name shared by several pupils fails with their names rather than picking one.
  try {
    // A class given by the model is used as it is, and the index over all classes is then neither
    // built nor read.
    if (!cls) {
      // The index also gives the student's full name, as the class lists write it.
      if (auto match = co_await classOfStudent(*student)) {
        student = match->name;
        cls = match->className;
      }
    }
    if (!cls) {
      auto classes = co_await data_.ensureClassesCache();
      // When the index has no match, the class can still be deduced if the teacher has exactly
      // one; with none or several, the request stops here.
      if (classes.size() != 1) co_return failure("Impossible de déterminer la classe de l'élève.");
      cls = classes.front().label.value_or("");
    }
    std::optional<std::string> period = textArg(args, "period");
    const pronote::EntityRef ref = co_await data_.resolveClass(*cls);
    const pronote::Period resolved = data_.resolvePeriodOrEmpty(period);
    const auto students = co_await data_.ensureStudentsCache(ref, resolved);
    const auto found = access::findEntityByName(students, *student, "élèves");
    if (!found) co_return failure("Élève \"" + *student + "\" introuvable");
    // These values live in named locals and are moved into the call, in keeping with the rule on
    // temporaries given in executeTool.
    std::optional<std::string> studentId = found->id;
    std::string classId = ref.id;
    co_return co_await data_.fetchBulletin(std::move(studentId), std::nullopt, std::move(classId),
                                           std::move(period));
  } catch (const access::DataError& e) {
    co_return failure(e.what());
  }
}

asio::awaitable<json> ToolExecutor::getStudents(const json& args) {
  auto cls = textArg(args, "class", "classe");
  if (!cls) co_return failure("Paramètre 'class' requis.");
  auto classes = co_await data_.ensureClassesCache();
  // "2nde 3 (28)": the class name followed by its number of pupils.
  static const std::regex counted(R"(^(.*?)\s*\(\d+\)\s*$)");
  std::optional<pronote::EntityRef> found;
  std::smatch m;
  // "2nde 3 (28)" is first searched as "2nde 3". If that finds nothing, the full text is tried, so
  // a class whose real name ends in a number in brackets can still be found.
  if (std::regex_match(*cls, m, counted))
    found = access::findEntityByName(classes, m[1].str(), "classes");
  if (!found) found = access::findEntityByName(classes, *cls, "classes");
  if (!found) {
    co_return json{{"error", true},
                   {"message", "Classe \"" + *cls + "\" introuvable."},
                   {"availableClasses", classNames(classes)}};
  }
  const pronote::Period period = data_.resolvePeriodOrEmpty(textArg(args, "period"));
  json students = json::array();
  for (const auto& s : co_await data_.ensureStudentsCache(*found, period))
    students.push_back({{"id", s.id}, {"name", s.label.value_or("")}});
  const std::size_t count = students.size();
  co_return json{{"class", found->label.value_or("")}, {"students", students}, {"count", count}};
}

asio::awaitable<json> ToolExecutor::listDiscussions(const json& args) {
  auto session = registry_.getActiveSession();
  auto cache = registry_.activeDiscussionCache();
  auto list = co_await pronote::discussions(*session, *cache);
  std::size_t limit = 3;
  // A limit that is not a positive number is ignored and leaves 3. Fractions are rounded down but
  // never below one: 2.7 gives 2 and 0.5 gives 1.
  if (auto it = args.find("limit"); it != args.end() && it->is_number() && it->get<double>() > 0)
    limit = std::max<std::size_t>(1, std::size_t(std::floor(it->get<double>())));
  if (list.items.size() > limit) list.items.resize(limit);
  co_return json(list);
}

asio::awaitable<std::shared_ptr<pronote::DiscussionCache>> ToolExecutor::discussionsBySubject(
    pronote::SessionHandle& session, const json& args, bool requireWord,
    std::optional<std::size_t>& index) {
  // Holding the shared pointer keeps this cache alive while the coroutine is suspended, and the
  // index set below refers to this same object.
  auto cache = registry_.activeDiscussionCache();
  // The list is requested only when the cache is empty, so a discussion that arrived since then is
  // not seen here.
  if (cache->_.empty()) co_await pronote::discussions(session, *cache);
  // Without a subject, `index` is left as the caller set it, which lets readDiscussion fall back
  // on the date.
  if (auto subject = textArg(args, "subject"))
    index = matchDiscussionBySubject(discussionHaystacks(*cache), *subject, requireWord);
  co_return cache;
}

// The subject is tried first and the date only if it gave no match. A subject made of short words
// still selects the first discussion, as nothing is written here.
asio::awaitable<json> ToolExecutor::readDiscussion(const json& args) {
  auto session = registry_.getActiveSession();
  std::optional<std::size_t> index;
  auto cache = co_await discussionsBySubject(*session, args, false, index);
  if (!index) {
    if (auto date = textArg(args, "date")) {
      // Within a day of that date's noon, on the school's wall clock.
      const pronote::Date noon = access::parseDayText(*date) + std::chrono::hours(12);
      for (std::size_t i = 0; i < cache->_.size() && !index; ++i) {
        if (!cache->_[i] || !cache->_[i]->date) continue;  // an undated discussion is no match
        const auto gap = *cache->_[i]->date - noon;
        if (std::chrono::abs(gap) < std::chrono::hours(24)) index = i;
      }
    }
  }
  if (!index || !cache->_[*index]) co_return json{{"error", "Discussion introuvable"}};
  auto discussion = cache->_[*index];
  auto messages = co_await pronote::discussionMessages(*session, discussion, true);
  co_return json{{"subject", discussion->subject}, {"messages", messages}};
}

// Finds the discussion, checks the text, asks the teacher, and only then sends. Both checks come
// before the question, so the teacher is never asked about a message that could not be sent.
asio::awaitable<json> ToolExecutor::sendMessage(const json& args, const ConfirmSend& confirm) {
  auto session = registry_.getActiveSession();
  std::optional<std::size_t> index;
  // Requires a usable keyword, so that a vague subject such as "le" cannot choose the recipient by
  // default.
  auto cache = co_await discussionsBySubject(*session, args, true, index);
  if (!index || !cache->_[*index]) co_return json{{"error", "Discussion introuvable"}};
  auto content = textArg(args, "content");
  if (!content) co_return json{{"error", "Contenu du message requis"}};
  auto discussion = cache->_[*index];
  // Messages read by the model come from parents and pupils: nothing is written without the
  // teacher's yes.
  const bool accepted = confirm ? co_await confirm(discussion->subject, *content) : false;
  if (!accepted) {
    co_return json{{"success", false},
                   {"message", "L'enseignant n'a pas confirmé l'envoi : le message n'a pas été envoyé."}};
  }
  // The discussion's messages are loaded before the send if they are not there yet; after a
  // read_discussion they may already be present.
  if (!discussion->messages) co_await pronote::discussionMessages(*session, discussion, false);
  co_await pronote::discussionSendMessage(*session, discussion, *content);
  // Reached only if the send did not throw; a failed send goes to executeTool as an exception.
  co_return json{{"success", true}};
}

asio::awaitable<json> ToolExecutor::getResources(const json& args) {
  auto session = registry_.getActiveSession();
  const auto from_text = textArg(args, "from");
  const auto to_text = textArg(args, "to");
  // The defaults cover the school year so far: from 1 September of its starting year up to the
  // present moment. Each bound falls back on its own, so giving only `from` still ends today.
  const pronote::Date from = from_text ? access::parseDayText(*from_text)
                                       : pronote::localDate(clock_.schoolYearStart(), 9, 1);
  const pronote::Date to = to_text ? access::parseDayText(*to_text) : clock_.now();
  co_return json(co_await pronote::resourcesFromIntervals(*session, from, to));
}

}  // namespace brivel::assistant
