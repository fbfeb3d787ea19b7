// Reading and writing inside discussions: messages and drafts, answers, recipients, new threads.
#include <algorithm>

#include "host/log.hpp"
#include "pronote/discussions.hpp"
#include "pronote/operations_json.hpp"

namespace brivel::pronote {

using nlohmann::json;
using namespace ops;

// The possessions go back exactly as the listing delivered them, see decodeDiscussions.
OperationRequest discussionMessagesRequest(const json& possessions, bool markAsRead) {
  return {"ListeMessages",
          json{{"listePossessionsMessages", possessions},
               {"marquerCommeLu", markAsRead},
               {"nbMessagesVus", 0}},
          TabLocation::Discussions};
}

namespace {

// The teacher types plain text; where Pronote takes the content as HTML, markup characters are
// escaped (a "<" must reach the reader as written, never as a tag) and line breaks become <br/>.
std::string plainTextAsHtml(std::string_view content) {
  // One pass over the input, so the "&" of an inserted entity is not escaped again. For example,
  // "a<b" followed by a line break and "c" becomes "a&lt;b<br/>c".
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    switch (const char c = content[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r':
        // A Windows line ending is two characters but one break, so its "\n" is skipped here. A
        // lone "\r" also counts as a break.
        if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
        out += "<br/>";
        break;
      case '\n': out += "<br/>"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Escaping happens only on the HTML path. The plain string is sent as typed, since escaping it
// would put entities into the text.
json contentFor(std::string_view content, bool advancedEditor) {
  return advancedEditor ? typedValue(kTypeHtml, plainTextAsHtml(content)) : json(content);
}

// A message's text: the V of a formatted content, or the content itself.
json messageContent(const json& contenu) {
  // An object without V is returned whole, and null becomes an empty string.
  if (contenu.is_object() && contenu.contains("V")) return contenu["V"];
  return contenu.is_null() ? json("") : contenu;
}

// Without a name there is no person at all, whatever the hint says.
std::optional<DiscussionPerson> person(const json& item, std::string_view nameKey,
                                       std::string_view hintKey) {
  auto name = optionalText(item, nameKey);
  if (!name) return std::nullopt;
  return DiscussionPerson{*name, entityKindFromHint(text(item, hintKey))};
}

// Decodes one message. withContext is true for the messages of a discussion and false for those
// nested in them, which limits the recursion to one level; nested messages therefore have no
// replyMessageID or transferred messages of their own.
DiscussionMessage decodeMessage(const json& item, const SessionHandle& session, bool withContext) {
  DiscussionMessage m;
  m.id = text(item, "N");
  m.content = flag(item, "estHTML") ? passThrough(valueOf(item, "contenu"), "")
                                    : messageContent(member(item, "contenu"));
  try {
    m.creationDate = decodePronoteDate(dateText(member(item, "date")), session.clock);
  } catch (const std::exception&) {
    host::log_warning("[Discussions] unreadable message date, message kept without a date");
  }
  // The left side names who wrote, the right side who received; the teacher's own side is empty.
  m.author = person(item, "public_gauche", "hint_gauche");
  m.receiver = person(item, "public_droite", "hint_droite");
  m.partialVisibility = flag(item, "estUnAparte");
  // One is added to the server's count, so nbPublic 4 gives 5. When the count is absent, 1 + 1
  // gives 2, the same as the field's default.
  m.amountOfRecipients = static_cast<int>(integer(item, "nbPublic", 1)) + 1;
  for (const auto& file : listOf(item, "listeDocumentsJoints"))
    m.files.push_back(decodeAttachment(file, session));
  if (withContext) {
    for (const auto& transferred : listOf(item, "listeMessagesPourContexte"))
      m.transferredMessages.push_back(decodeMessage(transferred, session, false));
    m.replyMessageID = optionalText(valueOf(item, "messageSource"), "N");
  }
  return m;
}

}  // namespace

// Splits the answer into sent messages and drafts, links replies to their sources, sorts the sent
// ones and works out which send action is offered.
DiscussionMessages decodeDiscussionMessages(const json& data, const SessionHandle& session) {
  DiscussionMessages out;
  out.defaultReplyMessageID = text(valueOf(data, "messagePourReponse"), "N");
  // Shared pointers let replyingTo stay valid after the messages are copied into out.sents and
  // sorted, which would move plain elements around.
  std::vector<std::shared_ptr<const DiscussionMessage>> sent;
  for (const auto& item : listOf(data, "listeMessages")) {
    // Any value other than null or false marks the entry as a draft, including an object. It then
    // skips the sent list, so no reply can be linked to it.
    const json& draft = member(item, "brouillon");
    if (!draft.is_null() && draft != false) {
      out.drafts.push_back({text(valueOf(item, "possessionMessage"), "N"),
                            text(valueOf(item, "messageSource"), "N"),
                            messageContent(member(item, "contenu")), flag(item, "estHTML")});
      continue;
    }
    auto message = std::make_shared<DiscussionMessage>(decodeMessage(item, session, true));
    if (message->replyMessageID) {
      // Searches only messages already read from this answer, so links always point backwards and
      // cannot form a cycle. When the source is not found, replyMessageID stays set and replyingTo
      // stays null.
      auto earlier = std::find_if(sent.begin(), sent.end(),
                                  [&](const auto& s) { return s->id == *message->replyMessageID; });
      if (earlier != sent.end()) message->replyingTo = *earlier;
    }
    sent.push_back(std::move(message));
  }
  for (const auto& m : sent) out.sents.push_back(*m);
  std::stable_sort(out.sents.begin(), out.sents.end(),
                   [](const DiscussionMessage& a, const DiscussionMessage& b) {
                     // Undated messages go after the dated ones, in the order received.
                     if (!a.creationDate || !b.creationDate) return a.creationDate.has_value() && !b.creationDate;
                     // Must stay a strict comparison: equal dates then count as equivalent, as the
                     // sort requires, and keep the order received.
                     return *a.creationDate > *b.creationDate;
                   });

  // A draft can also be attached to the answer itself instead of a message. It has no source
  // message of its own, so it takes the default reply id, which is why that id is read first.
  const json& topDraft = valueOf(data, "brouillon");
  if (topDraft.is_object()) {
    out.drafts.push_back({text(topDraft, "N"), out.defaultReplyMessageID,
                          messageContent(member(topDraft, "contenu")), flag(topDraft, "estHTML")});
  }

  for (const auto& button : listOf(data, "listeBoutons")) {
    // Tests that the label begins with "Envoyer". The first such button decides the action; with
    // none, sendAction stays empty and discussionSendMessage refuses to send.
    if (text(button, "L").rfind("Envoyer", 0) == 0) {
      out.sendAction = static_cast<int>(integer(button, "G"));
      break;
    }
  }
  // Actions 3 and 4 are the two that leave out parents and students, so only for them is there
  // something to include.
  out.canIncludeStudentsAndParents =
      out.sendAction && (*out.sendAction == 3 || *out.sendAction == 4);
  return out;
}

// Fetches the messages, stores them in the discussion and returns a copy. The stored copy is what
// discussionSendMessage needs, so this has to run before it. The pointer is taken by value to keep
// the discussion alive while the request is pending.
asio::awaitable<DiscussionMessages> discussionMessages(SessionHandle& session,
                                                       std::shared_ptr<Discussion> discussion,
                                                       bool markAsRead) {
  const json answer = co_await sendOperation(
      session, discussionMessagesRequest(discussion->possessions, markAsRead));
  DiscussionMessages messages = decodeDiscussionMessages(answerData(session, answer), session);
  discussion->messages = messages;
  co_return messages;
}

// Swaps an action that excludes parents and students for its counterpart that reaches everyone: 3
// becomes 1 and 4 becomes 2. Other actions are returned unchanged, whatever the flag.
int sendActionFor(int action, bool includeStudentsAndParents) {
  if (includeStudentsAndParents) {
    if (action == 3) return 1;
    if (action == 4) return 2;
  }
  return action;
}

// The action goes out as the G of "bouton", and the draft number, such as -1001 from
// draftCounter(), as the N of "brouillon".
OperationRequest discussionSendMessageRequest(std::string_view content, bool advancedEditor,
                                              int action, int draftNumber,
                                              std::string_view replyTo) {
  return {"SaisieMessage",
          json{{"contenu", contentFor(content, advancedEditor)},
               {"bouton", json{{"N", 0}, {"G", action}}},
               {"brouillon", json{{"N", draftNumber}, {"E", 1}}},
               {"genreDiscussion", 0},
               {"messagePourReponse", json{{"G", 0}, {"N", replyTo}}},
               {"listeFichiers", json::array()}},
          TabLocation::Discussions};
}

namespace {
// A session without a user counts as having no advanced editor, so its content goes out as plain
// text.
bool advancedEditor(const SessionHandle& session) {
  return session.user && session.user->authorizations.hasAdvancedDiscussionEditor;
}
}  // namespace

asio::awaitable<void> discussionSendMessage(SessionHandle& session,
                                            std::shared_ptr<Discussion> discussion,
                                            std::string content, bool includeStudentsAndParents,
                                            std::optional<std::string> replyTo) {
  // Both checks run before any request, so a refused call sends nothing and uses up no draft
  // number.
  if (!discussion->messages) throw DiscussionMessagesMissingError();
  // Refers into discussion->messages, which the refresh at the end replaces, so it must not be
  // used after that.
  const DiscussionMessages& messages = *discussion->messages;
  if (!messages.sendAction) throw DiscussionActionError();
  const int action = sendActionFor(*messages.sendAction, includeStudentsAndParents);
  co_await sendOperation(
      session,
      discussionSendMessageRequest(content, advancedEditor(session), action, draftCounter().next(),
                                   replyTo.value_or(messages.defaultReplyMessageID)));
  // The new listing drops the cache's old pointers, and the by-value parameter is what keeps this
  // discussion alive for the next request. An exception from here on reaches the caller although
  // the message has already been sent.
  if (discussion->cache) co_await discussions(session, *discussion->cache);
  co_await discussionMessages(session, discussion);
}

// Teachers have their own request, which is filtered by the user's resource. Other kinds go
// through the general one, where the kind is written as a set: 34 becomes "[34]".
OperationRequest newDiscussionRecipientsRequest(const json& user, int kind) {
  if (kind == static_cast<int>(EntityKind::Teacher))
    return {"ListeRessourcesPourCommunication",
            json{{"filtreElement", user}, {"onglet", json{{"N", 0}, {"G", kind}}}},
            TabLocation::Discussions};
  return {"ListePublics",
          json{{"genres", typedValue(kTypeKindSet, "[" + std::to_string(kind) + "]")},
               {"pourMessagerie", true}},
          TabLocation::Discussions};
}

namespace {

std::optional<RecipientFunction> functionOf(const json& item) {
  if (!has(item, "fonction")) return std::nullopt;
  const json& v = valueOf(item, "fonction");
  return RecipientFunction{text(v, "N"), text(v, "L")};
}

DiscussionRecipient decodeTeacher(const json& item) {
  DiscussionRecipient r;
  r.id = text(item, "N");
  r.name = text(item, "L");
  r.kind = static_cast<int>(integer(item, "G", 3));
  const json& resources = listOf(item, "listeRessources");
  // Subjects and sub-subjects arrive in one flat list. Each subject collects the sub-subjects
  // whose libelleMatiere equals its name, wherever they stand in the list; one that names no
  // listed subject is left out.
  for (const auto& subject : resources) {
    if (flag(subject, "estUneSousMatiere")) continue;
    RecipientSubject s{text(subject, "N"), text(subject, "L"), {}};
    for (const auto& sub : resources) {
      if (flag(sub, "estUneSousMatiere") && text(sub, "libelleMatiere") == s.name)
        s.sub.push_back({text(sub, "N"), text(sub, "L"), text(sub, "libelleMatiere")});
    }
    r.subjects.push_back(std::move(s));
  }
  r.function = functionOf(item);
  r.isPrincipal = flag(item, "estPrincipal");
  return r;
}

// Decodes recipients other than teachers. The main-teacher flag has a different key here than in
// decodeTeacher, and subjects stays empty.
DiscussionRecipient decodePublic(const json& item, int kind) {
  DiscussionRecipient r;
  r.id = text(item, "N");
  r.name = text(item, "L");
  r.kind = static_cast<int>(integer(item, "G", kind));
  r.isPrincipal = flag(item, "estProfPrincipal");
  r.function = functionOf(item);
  const json& classes = listOf(item, "classes");
  // Only the first class is kept. The check is needed because front() on an empty array is
  // undefined.
  if (!classes.empty()) r.className = text(classes.front(), "L");
  return r;
}

}  // namespace

// The kind must be the one the request was built with, because it decides which list is looked up
// in the answer.
std::vector<DiscussionRecipient> decodeRecipients(const json& data, int kind) {
  std::vector<DiscussionRecipient> out;
  if (kind == static_cast<int>(EntityKind::Teacher)) {
    for (const auto& item : listOf(data, "listeRessourcesPourCommunication"))
      out.push_back(decodeTeacher(item));
  } else {
    for (const auto& item : listOf(data, "listePublics")) out.push_back(decodePublic(item, kind));
  }
  return out;
}

asio::awaitable<std::vector<DiscussionRecipient>> newDiscussionRecipients(SessionHandle& session,
                                                                          int kind) {
  const json answer = co_await sendOperation(
      session, newDiscussionRecipientsRequest(userResourceRef(session), kind));
  co_return decodeRecipients(answerData(session, answer), kind);
}

OperationRequest newDiscussionRequest(std::string_view subject, std::string_view content,
                                      bool advancedEditor,
                                      const std::vector<DiscussionRecipient>& recipients) {
  json list = json::array();
  // Only the kind and id of a recipient are sent, so the other fields have no effect here. An
  // empty vector gives an empty list, with no check made.
  for (const auto& r : recipients) list.push_back(json{{"E", 2}, {"G", r.kind}, {"N", r.id}});
  return {"SaisieMessage",
          json{{"contenu", contentFor(content, advancedEditor)},
               {"objet", subject},
               {"estCreationCarnetLiaison", false},
               {"listeFichiers", json::array()},
               {"listeDestinataires", std::move(list)}},
          TabLocation::Discussions};
}

// The cache is not refreshed here, unlike after an answer, so the new thread can appear in it only
// after another call to discussions().
asio::awaitable<void> newDiscussion(SessionHandle& session, std::string subject,
                                    std::string content,
                                    std::vector<DiscussionRecipient> recipients) {
  co_await sendOperation(
      session, newDiscussionRequest(subject, content, advancedEditor(session), recipients));
}

}  // namespace brivel::pronote
