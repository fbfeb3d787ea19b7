/*
 * Builds the requests for a week's timetable, decodes the answers and filters the result. The two
 * fetch coroutines build a request, wait for the answer and pass its data to decodeTimetable with
 * a calendar taken from the session; decodeEntry then turns each item into an entry and the list
 * is sorted by start. Filtering is a separate step: the fetches return the entries unfiltered, and
 * parseTimetable has to be called on the result to drop canceled or planned lessons. That step
 * relies on the block positions, week numbers and sort order left by the decoder.
 */
#include "pronote/timetable.hpp"

#include <algorithm>
#include <map>

#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

namespace {
// An empty optional leaves the key out of the object instead of writing null.
void putOptional(json& j, const char* key, const std::optional<std::string>& v) {
  if (v) j[key] = *v;
}
}  // namespace

// The common members come first, then `is` decides which others are written. The last branch takes
// detentions, and also an entry whose `is` was left empty.
void to_json(json& j, const TimetableEntry& v) {
  j = json{{"is", v.is},
           {"id", v.id},
           {"startDate", v.startDate},
           {"endDate", v.endDate},
           {"blockLength", v.blockLength},
           {"blockPosition", v.blockPosition},
           {"weekNumber", v.weekNumber}};
  putOptional(j, "backgroundColor", v.backgroundColor);
  putOptional(j, "notes", v.notes);
  if (v.is == "lesson") {
    j["kind"] = v.kind;
    putOptional(j, "status", v.status);
    j["canceled"] = v.canceled;
    j["exempted"] = v.exempted;
    j["test"] = v.test;
    j["virtualClassrooms"] = v.virtualClassrooms;
    j["teacherNames"] = v.teacherNames;
    j["personalNames"] = v.personalNames;
    j["classrooms"] = v.classrooms;
    j["groupNames"] = v.groupNames;
    if (v.subject) j["subject"] = *v.subject;
    putOptional(j, "lessonResourceID", v.lessonResourceID);
  } else if (v.is == "activity") {
    j["title"] = v.title;
    // An entry built without attendants holds a JSON null here; readers of the output get an empty
    // array instead.
    j["attendants"] = v.attendants.is_null() ? json::array() : v.attendants;
    j["resourceTypeName"] = v.resourceTypeName;
    j["resourceValue"] = v.resourceValue;
  } else {
    j["title"] = v.title;
    j["teacherNames"] = v.teacherNames;
    j["personalNames"] = v.personalNames;
    j["classrooms"] = v.classrooms;
  }
}

void to_json(json& j, const Timetable& v) {
  j = json{{"withCanceledClasses", v.withCanceledClasses}, {"classes", v.classes}};
  if (!v.absences.is_null()) j["absences"] = v.absences;
}

namespace {

// The part shared by both requests. It sets no period, so each caller adds a week or a start date
// before sending.
json timetableData(const json& user) {
  return json{{"estEDTAnnuel", false},
              {"estEDTPermanence", false},
              {"avecAbsencesEleve", false},
              {"avecRessourcesLibrePiedHoraire", false},
              {"avecAbsencesRessource", true},
              {"avecInfosPrefsGrille", true},
              {"avecConseilDeClasse", true},
              {"avecCoursSortiePeda", true},
              {"avecDisponibilites", true},
              {"avecRetenuesEleve", true},
              {"edt", json{{"G", 16}, {"L", "Emploi du temps"}}},
              {"ressource", user}};
}

}  // namespace

// The week goes out under two spellings that differ in their first letter. JSON keys are
// case-sensitive, so these are two separate members and must carry the same number.
OperationRequest timetableFromWeekRequest(const json& user, int weekNumber) {
  json data = timetableData(user);
  data["numeroSemaine"] = weekNumber;
  data["NumeroSemaine"] = weekNumber;
  return {"PageEmploiDuTemps", std::move(data), TabLocation::Timetable};
}

// Only the start is sent, with no end date, again under two spellings holding the same typed
// value.
OperationRequest timetableFromIntervalsRequest(const json& user, Date start) {
  json data = timetableData(user);
  json date = json{{"_T", 7}, {"V", encodePronoteDate(start)}};
  data["dateDebut"] = date;
  data["DateDebut"] = date;
  return {"PageEmploiDuTemps", std::move(data), TabLocation::Timetable};
}

namespace {

// "08h55" → hours and minutes; none when the label has another form.
std::optional<std::pair<int, int>> readEndingLabel(const std::string& label) {
  auto h = label.find('h');
  // Needs at least one character on both sides of the "h": "8h" has h = 1 and size 2, so h + 1
  // reaches the end and the label is refused, as is "h55".
  if (h == std::string::npos || h == 0 || h + 1 >= label.size()) return std::nullopt;
  int hours = static_cast<int>(integerValue(json(label.substr(0, h)), -1));
  int minutes = static_cast<int>(integerValue(json(label.substr(h + 1)), -1));
  if (hours < 0 || minutes < 0) return std::nullopt;
  return std::make_pair(hours, minutes);
}

// Derives the end from the label of the last block the entry covers. With 20 blocks a day,
// position 43 and length 2, the place in the day is 43 % 20 = 3 and the index 3 + 2 - 1 = 4, so
// the fifth label gives the time, set on the day of startDate.
Date endFromEndings(const TimetableEntry& e, const TimetableCalendar& calendar) {
  const auto& endings = calendar.endings;
  // An instance without block labels cannot place the end; the lesson then ends as it starts
  // rather than reading outside the list.
  if (endings.empty()) return e.startDate;
  long index =
      (calendar.blocksPerDay > 0 ? e.blockPosition % calendar.blocksPerDay : e.blockPosition) +
      e.blockLength - 1;
  const long count = static_cast<long>(endings.size());
  // Brings an index past the list back inside it: with 10 labels, index 10 becomes 10 % 9 = 1. A
  // single label would make the divisor zero, hence the separate case.
  if (index >= count) index = count > 1 ? index % (count - 1) : 0;
  // A zero length at the first block of a day gives -1, which is read as the first label.
  if (index < 0) index = 0;
  auto time = readEndingLabel(endings[static_cast<std::size_t>(index)]);
  // An unreadable label is treated like a missing list: the entry ends when it starts.
  if (!time) return e.startDate;
  return withLocalTime(e.startDate, time->first, time->second);
}

// Distributes the content items over the entry by their "G" code. Subject and groups are kept for
// lessons alone, while teachers, staff names and rooms are kept for detentions too. An item
// without "G" reads as -1 and is ignored, and if several subjects appear the last one stays.
void sortContents(const json& contents, TimetableEntry& e, bool lesson) {
  for (const auto& item : contents) {
    // A detention's time slot item carries its title.
    if (!lesson && flag(item, "estHoraire")) {
      e.title = text(item, "L");
      continue;
    }
    const int kind = static_cast<int>(integer(item, "G", -1));
    std::string name = text(item, "L");
    switch (kind) {
      case 16:
        if (lesson) e.subject = decodeSubject(item);
        break;
      case 3:
        e.teacherNames.push_back(std::move(name));
        break;
      case 34:
        e.personalNames.push_back(std::move(name));
        break;
      case 17:
        e.classrooms.push_back(std::move(name));
        break;
      case 1:
      case 2:
        if (lesson) e.groupNames.push_back(std::move(name));
        break;
      default:
        break;
    }
  }
}

// Decodes one item in two stages: the branch fills what depends on the type of entry, then the
// shared members follow. Outings are tested first, so an item that also carries "estRetenue" is
// still decoded as an activity.
TimetableEntry decodeEntry(const json& item, const TimetableCalendar& calendar) {
  TimetableEntry e;
  const json& contents = listOf(item, "ListeContenus");
  if (flag(item, "estSortiePedagogique")) {
    e.is = "activity";
    e.title = text(item, "motif");
    e.attendants = member(item, "accompagnateurs");
    e.resourceTypeName = text(item, "strGenreRess");
    e.resourceValue = text(item, "strRess");
  } else if (has(item, "estRetenue")) {
    e.is = "detention";
    sortContents(contents, e, false);
  } else {
    e.is = "lesson";
    e.kind = static_cast<int>(integer(item, "G"));
    e.status = optionalText(item, "Statut");
    e.canceled = flag(item, "estAnnule");
    e.exempted = flag(item, "dispenseEleve");
    const json& cdt = valueOf(item, "cahierDeTextes");
    e.test = flag(cdt, "estDevoir");
    for (const auto& visio : listOf(item, "listeVisios"))
      e.virtualClassrooms.push_back(text(visio, "url"));
    sortContents(contents, e, true);
    // The identifier of the lesson's resource is kept when the item both announces the resource
    // and carries it; otherwise the optional stays empty.
    if (flag(item, "AvecCdT") && has(item, "cahierDeTextes")) e.lessonResourceID = text(cdt, "N");
  }
  e.id = text(item, "N");
  e.backgroundColor = optionalText(item, "CouleurFond");
  e.notes = optionalText(item, "memo");
  e.blockPosition = static_cast<int>(integer(item, "place"));
  e.blockLength = static_cast<int>(integer(item, "duree"));
  e.startDate = decodePronoteDate(textValue(valueOf(item, "DateDuCours")), calendar.clock);
  // Must follow startDate, from which the week is computed. overlapPass later groups entries by
  // this number.
  e.weekNumber = translateToWeekNumber(e.startDate, calendar.firstMonday);
  const json& end = valueOf(item, "DateDuCoursFin");
  // An end given by the answer wins. Otherwise it is computed from blockPosition, blockLength and
  // startDate, so those three have to be set before this point.
  e.endDate = end.is_string() ? decodePronoteDate(end.get<std::string>(), calendar.clock)
                              : endFromEndings(e, calendar);
  return e;
}

}  // namespace

Timetable decodeTimetable(const json& data, const TimetableCalendar& calendar) {
  Timetable t;
  t.absences = member(data, "absences");
  t.withCanceledClasses = flag(data, "avecCoursAnnule", true);
  t.classes = decodeEach<TimetableEntry>(plainList(data, "ListeCours"), "ListeCours",
                                         [&](const json& item) { return decodeEntry(item, calendar); });
  // A stable sort keeps entries with the same start in the order of the answer. overlapPass walks
  // the list in this order, so it affects which of several canceled lessons is hidden first.
  std::stable_sort(
      t.classes.begin(), t.classes.end(),
      [](const TimetableEntry& a, const TimetableEntry& b) { return a.startDate < b.startDate; });
  return t;
}

namespace {

// One walk over the visible entries; hides the first canceled lesson that shares blocks with
// something that is not a canceled lesson and reports whether it hid anything.
bool overlapPass(const std::vector<TimetableEntry>& entries, std::vector<bool>& hidden,
                 int blocksPerDay) {
  // Maps week, then block, to the index of the entry holding it. The week level is needed because
  // the same block position comes back in other weeks.
  std::map<int, std::map<int, std::size_t>> occupiedByWeek;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (hidden[i]) continue;
    const TimetableEntry& e = entries[i];
    const int first = e.blockPosition;
    int last = first + e.blockLength - 1;
    if (blocksPerDay > 0) {
      const int day = first / blocksPerDay;
      // Cuts an entry at the end of its day so that it cannot collide with the next morning: with
      // 10 blocks a day, position 8 and length 4, last drops from 11 to 9.
      last = std::min(last, day * blocksPerDay + blocksPerDay - 1);
    }
    auto& occupied = occupiedByWeek[e.weekNumber];
    for (int block = first; block <= last; ++block) {
      auto it = occupied.find(block);
      if (it == occupied.end()) {
        occupied[block] = i;
        continue;
      }
      // On the first taken block, gathers the entry and every holder of a block in its span, each
      // once. The entry itself comes first, so when it is canceled it is the one chosen for
      // hiding.
      std::vector<std::size_t> group{i};
      for (int b = first; b <= last; ++b) {
        auto other = occupied.find(b);
        if (other == occupied.end() || other->second == i) continue;
        if (std::find(group.begin(), group.end(), other->second) == group.end())
          group.push_back(other->second);
      }
      bool anyOther = false;
      std::optional<std::size_t> firstCanceled;
      for (std::size_t g : group) {
        if (entries[g].isCanceledLesson()) {
          if (!firstCanceled) firstCanceled = g;
        } else {
          anyOther = true;
        }
      }
      if (anyOther && firstCanceled) {
        // Stops after one hiding because the map still lists the blocks of the entry just hidden.
        // With canceled A on blocks 3-4 and lesson B on 4-5, B meets A at block 4, A is hidden,
        // and the next pass sees B alone.
        hidden[*firstCanceled] = true;
        return true;
      }
      // The group already covers the whole span, so a later taken block of this entry would lead
      // to the same outcome.
      break;
    }
  }
  return false;
}

}  // namespace

// Marks first and removes last: `hidden` is indexed like `entries`, so the list must keep its
// shape until the passes are over.
void parseTimetable(Timetable& timetable, int blocksPerDay, const TimetableOptions& options) {
  auto& entries = timetable.classes;
  std::vector<bool> hidden(entries.size(), false);
  const bool withCanceled = options.withCanceledClasses.value_or(timetable.withCanceledClasses);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TimetableEntry& e = entries[i];
    if (!withCanceled && e.isCanceledLesson()) hidden[i] = true;
    // Applies to lessons that are not canceled; canceled ones are governed by the other two
    // options.
    if (!options.withPlannedClasses && !hidden[i] && e.is == "lesson" && !e.canceled &&
        (e.kind == 0 || e.kind == 3 || e.kind == 4))
      hidden[i] = true;
  }
  if (withCanceled && !options.withSuperposedCanceledClasses) {
    // Ends because each pass that returns true hides one more canceled lesson, and hidden entries
    // are skipped from then on.
    while (overlapPass(entries, hidden, blocksPerDay)) {
    }
  }
  std::vector<TimetableEntry> kept;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!hidden[i]) kept.push_back(std::move(entries[i]));
  // Hidden entries are gone for good. Calling again with looser options cannot bring them back;
  // the answer has to be decoded again.
  entries = std::move(kept);
}

// Works on the raw answer because a decoded entry keeps the names of its groups but not their
// identifiers.
std::vector<ClassListItem> classesOfTimetableAnswer(const json& data) {
  std::vector<ClassListItem> out;
  for (const auto& lesson : plainList(data, "ListeCours")) {
    for (const auto& item : listOf(lesson, "ListeContenus")) {
      const long long kind = integer(item, "G", -1);
      if (kind != 1 && kind != 2) continue;
      std::string id = text(item, "N");
      std::string name = text(item, "L");
      if (id.empty() || name.empty()) continue;
      // Identity rests on "N" alone: if an identifier returns with another label or kind, the
      // first one seen is kept.
      if (std::none_of(out.begin(), out.end(), [&](const ClassListItem& c) { return c.id == id; }))
        out.push_back({std::move(id), std::move(name), static_cast<int>(kind)});
    }
  }
  return out;
}

}  // namespace brivel::pronote

namespace brivel::pronote {

namespace {
TimetableCalendar calendarOf(const SessionHandle& session) {
  return {session.instance.firstMonday, session.instance.blocksPerDay, session.instance.endings,
          session.clock};
}
}  // namespace

// The session is used again after the wait, so it has to stay alive until the coroutine has
// finished.
asio::awaitable<Timetable> timetableFromWeek(SessionHandle& session, int weekNumber) {
  const json answer = co_await sendOperation(
      session, timetableFromWeekRequest(userResourceRef(session), weekNumber));
  co_return decodeTimetable(answerData(session, answer), calendarOf(session));
}

asio::awaitable<Timetable> timetableFromIntervals(SessionHandle& session, Date start) {
  const json answer = co_await sendOperation(
      session, timetableFromIntervalsRequest(userResourceRef(session), start));
  co_return decodeTimetable(answerData(session, answer), calendarOf(session));
}

void parseTimetable(SessionHandle& session, Timetable& timetable, const TimetableOptions& options) {
  parseTimetable(timetable, session.instance.blocksPerDay, options);
}

asio::awaitable<std::vector<ClassListItem>> teacherClassesFromTimetable(SessionHandle& session,
                                                                        Date now) {
  // Asks for the week that contains `now`: eight days after the first Monday, 1 + 8 / 7 gives week
  // 2.
  const int week = translateToWeekNumber(now, session.instance.firstMonday);
  const json answer =
      co_await sendOperation(session, timetableFromWeekRequest(userResourceRef(session), week));
  co_return classesOfTimetableAnswer(answerData(session, answer));
}

}  // namespace brivel::pronote
