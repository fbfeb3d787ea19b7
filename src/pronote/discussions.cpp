/*
 * Turns Pronote's discussion listing into C++ objects and turns those objects into JSON. A listing
 * starts in discussions(), which sends the request and hands the answer to decodeDiscussions().
 * That reads the folders first, then the discussions that refer to them, dating each through
 * discussionLabelDate(). The result lives in the caller's DiscussionCache, and the returned list
 * shares the same Discussion objects, so messages loaded into one later show up through both. Each
 * Discussion also points back at its cache, which therefore has to outlive it.
 */
#include "pronote/discussions.hpp"

#include <ctime>
#include <regex>
#include <stdexcept>

#include "host/log.hpp"
#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

int entityKindFromHint(std::string_view hint) {
  if (hint == "Professeur") return static_cast<int>(EntityKind::Teacher);
  if (hint == "Personnel") return static_cast<int>(EntityKind::Personal);
  return static_cast<int>(EntityKind::Student);
}

void to_json(json& j, const DiscussionFolder& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"kind", v.kind}};
}

void to_json(json& j, const DiscussionPerson& v) {
  j = json{{"name", v.name}, {"kind", v.kind}};
}

// Optional values are left out of the object when unset, not written as null, so readers must test
// for the key. Both transferredMessages and replyingTo recurse into this function, so a reply
// carries the whole message it answers.
void to_json(json& j, const DiscussionMessage& v) {
  j = json{{"id", v.id},
           {"content", v.content},
           {"partialVisibility", v.partialVisibility},
           {"amountOfRecipients", v.amountOfRecipients},
           {"files", v.files},
           {"transferredMessages", v.transferredMessages}};
  if (v.creationDate) j["creationDate"] = *v.creationDate;
  if (v.author) j["author"] = *v.author;
  if (v.receiver) j["receiver"] = *v.receiver;
  if (v.replyMessageID) j["replyMessageID"] = *v.replyMessageID;
  if (v.replyingTo) j["replyingTo"] = *v.replyingTo;
}

void to_json(json& j, const DiscussionDraft& v) {
  j = json{{"possessionID", v.possessionID},
           {"replyMessageID", v.replyMessageID},
           {"content", v.content},
           {"isHTML", v.isHTML}};
}

void to_json(json& j, const DiscussionMessages& v) {
  j = json{{"sents", v.sents},
           {"drafts", v.drafts},
           {"defaultReplyMessageID", v.defaultReplyMessageID},
           {"canIncludeStudentsAndParents", v.canIncludeStudentsAndParents}};
  if (v.sendAction) j["sendAction"] = *v.sendAction;
}

void to_json(json& j, const Discussion& v) {
  j = json{{"participantsMessageID", v.participantsMessageID},
           {"possessions", v.possessions},
           {"numberOfDrafts", v.numberOfDrafts},
           {"subject", v.subject},
           {"numberOfMessages", v.numberOfMessages},
           {"numberOfMessagesUnread", v.numberOfMessagesUnread},
           {"closed", v.closed},
           {"folders", v.folders}};
  if (v.date) j["date"] = *v.date;
  if (v.creator) j["creator"] = *v.creator;
  if (v.recipientName) j["recipientName"] = *v.recipientName;
  if (v.messages) j["messages"] = *v.messages;
}

void to_json(json& j, const DiscussionList& v) {
  json items = json::array();
  // Null pointers are skipped because each entry is dereferenced to be written.
  for (const auto& d : v.items)
    if (d) items.push_back(*d);
  j = json{{"folders", v.folders}, {"items", std::move(items)}};
}

void to_json(json& j, const RecipientSubSubject& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"from", v.from}};
}
void to_json(json& j, const RecipientSubject& v) {
  j = json{{"id", v.id}, {"name", v.name}, {"sub", v.sub}};
}
void to_json(json& j, const RecipientFunction& v) {
  j = json{{"id", v.id}, {"name", v.name}};
}

void to_json(json& j, const DiscussionRecipient& v) {
  j = json{{"id", v.id},
           {"name", v.name},
           {"kind", v.kind},
           {"isPrincipal", v.isPrincipal},
           {"subjects", v.subjects}};
  if (v.function) j["function"] = *v.function;
  if (v.className) j["className"] = *v.className;
}

// Reads back what to_json writes for a recipient, so a key renamed in one must be renamed in the
// other.
void from_json(const json& j, DiscussionRecipient& v) {
  v.id = text(j, "id");
  v.name = text(j, "name");
  v.kind = static_cast<int>(integer(j, "kind"));
  v.isPrincipal = flag(j, "isPrincipal");
  // The loop below appends, so a reused object would otherwise keep its old subjects.
  v.subjects.clear();
  for (const auto& s : plainList(j, "subjects")) {
    RecipientSubject subject{text(s, "id"), text(s, "name"), {}};
    for (const auto& sub : plainList(s, "sub"))
      subject.sub.push_back({text(sub, "id"), text(sub, "name"), text(sub, "from")});
    v.subjects.push_back(std::move(subject));
  }
  const json& function = member(j, "function");
  if (function.is_object())
    v.function = RecipientFunction{text(function, "id"), text(function, "name")};
  v.className = optionalText(j, "className");
}

namespace {

int weekdayIndex(std::string day) {
  // The order follows tm_wday, where Sunday is 0, so the index can be subtracted from it directly.
  // The day is lowercased first because the label pattern ignores case.
  static const char* const kDays[] = {"dimanche", "lundi",    "mardi", "mercredi",
                                      "jeudi",    "vendredi", "samedi"};
  day = lowerCase(day);
  for (int i = 0; i < 7; ++i)
    if (day == kDays[i]) return i;
  return -1;
}

}  // namespace

Date discussionLabelDate(std::string_view label, Date now) {
  static const std::regex kTime(
      R"(((lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche)\s*)?(\d{1,2})h(\d{2}))",
      std::regex::icase);
  static const std::regex kFullDate(R"((\d{1,2})/(\d{1,2})/(\d{2,4}))");
  static const std::regex kDayMonth(R"((\d{1,2})/(\d{1,2}))");

  // The match results point into this string, so it must be a named copy that lives as long as
  // they are read.
  const std::string text(label);
  const std::tm today = wallClockParts(now);
  std::smatch m;
  if (std::regex_search(text, m, kTime)) {
    std::tm parts = today;
    // Moves the day by the difference between the two weekday numbers. On Thursday the 12th (4),
    // "mardi" (2) gives 2 - 4 = -2, so the 10th. Without a weekday the time is taken as today's.
    // The day can leave the month's range here, so this relies on fromWallClockParts accepting
    // that.
    if (m[2].matched) parts.tm_mday += weekdayIndex(m[2].str()) - today.tm_wday;
    parts.tm_hour = std::stoi(m[3].str());
    parts.tm_min = std::stoi(m[4].str());
    parts.tm_sec = 0;
    return fromWallClockParts(parts);
  }
  std::tm parts{};
  // Has to be tried before the day and month pattern, which would also match the start of
  // "28/12/2024" and lose the year. A short year such as 24 becomes 2024.
  if (std::regex_search(text, m, kFullDate)) {
    int year = std::stoi(m[3].str());
    if (year < 100) year += 2000;
    parts.tm_year = year - 1900;
    parts.tm_mon = std::stoi(m[2].str()) - 1;
    parts.tm_mday = std::stoi(m[1].str());
    return fromWallClockParts(parts);
  }
  if (std::regex_search(text, m, kDayMonth)) {
    parts.tm_year = today.tm_year;
    parts.tm_mon = std::stoi(m[2].str()) - 1;
    parts.tm_mday = std::stoi(m[1].str());
    Date date = fromWallClockParts(parts);
    // The label has no year, so this year is assumed first. A result more than three days ahead
    // (259200000 ms) is taken to be last year's: read on 5 January 2025, "28/12" first gives
    // December 2025, then becomes 28 December 2024.
    if (date - now > std::chrono::milliseconds(259200000)) {
      parts.tm_year -= 1;
      date = fromWallClockParts(parts);
    }
    return date;
  }
  throw std::runtime_error(
      "Couldn't convert this label to a date, please open an issue with the label to improve this "
      "function.");
}

DraftCounter& draftCounter() {
  // Created on first use and shared by every caller. The atomic decrement gives concurrent callers
  // different numbers.
  static DraftCounter counter;
  return counter;
}

OperationRequest discussionsRequest() {
  return {
      "ListeMessagerie",
      json{{"avecLu", true}, {"avecMessage", true}, {"possessionMessageDiscussionUnique", nullptr}},
      TabLocation::Discussions};
}

DiscussionList decodeDiscussions(const json& data, DiscussionCache& cache, Date now) {
  DiscussionList list;
  for (const auto& f : listOf(data, "listeEtiquettes"))
    list.folders.push_back({text(f, "N"), text(f, "L"), static_cast<int>(integer(f, "G"))});

  std::vector<std::shared_ptr<Discussion>> items;
  for (const auto& item : listOf(data, "listeMessagerie")) {
    // Keeps only entries flagged as discussions, at depth 0 and with a participants message id;
    // the others are dropped silently.
    const std::string participants = text(valueOf(item, "messagePourParticipants"), "N");
    if (!flag(item, "estUneDiscussion") || participants.empty() || integer(item, "profondeur") != 0)
      continue;
    auto d = std::make_shared<Discussion>();
    d->cache = &cache;
    d->creator = optionalText(item, "initiateur");
    try {
      d->date = discussionLabelDate(text(item, "libelleDate"), now);
    } catch (const std::exception&) {
      // A parent's message must not vanish because of a date label this program cannot read.
      host::log_warning("[Discussions] unreadable date label, discussion listed without a date");
    }
    d->recipientName = optionalText(item, "public");
    d->participantsMessageID = participants;
    // Kept as raw JSON because discussionMessagesRequest sends it back to the server to fetch this
    // discussion's messages.
    d->possessions = passThrough(valueOf(item, "listePossessionsMessages"), json::array());
    d->numberOfDrafts = static_cast<int>(integer(item, "nbBrouillons"));
    d->subject = text(item, "objet");
    d->numberOfMessages = static_cast<int>(integer(item, "nombreMessages"));
    d->numberOfMessagesUnread = static_cast<int>(integer(item, "nbNonLus"));
    d->closed = flag(item, "ferme");
    for (const auto& tag : listOf(item, "listeEtiquettes")) {
      // A tag may be an object holding the id under N or the bare id itself. Ids that match no
      // folder read above are ignored.
      const std::string id = tag.is_object() ? text(tag, "N") : textValue(tag);
      for (const auto& folder : list.folders)
        if (folder.id == id) d->folders.push_back(folder);
    }
    items.push_back(std::move(d));
  }
  // Replaced only once everything is decoded, so an exception above leaves the previous listing in
  // place. Discussions from that listing survive only while someone else holds their pointer.
  cache._ = std::move(items);
  list.items = cache._;
  return list;
}

// Both references are used after the suspension, so the session and cache must stay alive until
// the coroutine finishes.
asio::awaitable<DiscussionList> discussions(SessionHandle& session, DiscussionCache& cache) {
  const json answer = co_await sendOperation(session, discussionsRequest());
  co_return decodeDiscussions(answerData(session, answer), cache, session.clock());
}

}  // namespace brivel::pronote
