// Pronote messaging: the list of discussions with its cache, one discussion's messages and drafts,
// answering, the possible recipients and starting a new discussion.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pronote/operations.hpp"

namespace brivel::pronote {

enum class DiscussionSendAction : int {
  SendEveryone = 1,
  ReplyEveryone = 2,
  SendEveryoneExceptParentsAndStudents = 3,
  ReplyEveryoneExceptParentsAndStudents = 4,
};

enum class EntityKind : int { Teacher = 3, Student = 4, Personal = 34 };
// "Professeur" -> 3, "Personnel" -> 34, anything else -> 4.
int entityKindFromHint(std::string_view hint);

struct DiscussionFolder {
  std::string id;
  std::string name;
  int kind = 0;
};

struct DiscussionPerson {
  std::string name;
  int kind = 4;
};

struct DiscussionMessage {
  std::string id;
  nlohmann::json content;
  std::optional<Date> creationDate;  // none when the server's date text could not be read
  std::optional<DiscussionPerson> author;
  std::optional<DiscussionPerson> receiver;
  bool partialVisibility = false;
  int amountOfRecipients = 2;
  std::vector<Attachment> files;
  std::vector<DiscussionMessage> transferredMessages;
  std::optional<std::string> replyMessageID;
  std::shared_ptr<const DiscussionMessage> replyingTo;
};

struct DiscussionDraft {
  std::string possessionID;
  std::string replyMessageID;
  nlohmann::json content;
  bool isHTML = false;
};

struct DiscussionMessages {
  std::vector<DiscussionMessage> sents;  // newest first
  std::vector<DiscussionDraft> drafts;
  std::string defaultReplyMessageID;
  std::optional<int> sendAction;
  bool canIncludeStudentsAndParents = false;
};

struct DiscussionCache;

struct Discussion {
  DiscussionCache* cache = nullptr;  // the cache that listed it; not serialised
  std::optional<std::string> creator;
  std::optional<Date> date;  // none when the label could not be read
  std::optional<std::string> recipientName;
  std::string participantsMessageID;
  nlohmann::json possessions = nlohmann::json::array();
  int numberOfDrafts = 0;
  std::string subject;
  int numberOfMessages = 0;
  int numberOfMessagesUnread = 0;
  bool closed = false;
  std::vector<DiscussionFolder> folders;
  std::optional<DiscussionMessages> messages;
};

// The discussions of the last listing, replaced in place by every listing; callers address
// discussions by their index in `_`.
struct DiscussionCache {
  std::vector<std::shared_ptr<Discussion>> _;
};

struct DiscussionList {
  std::vector<DiscussionFolder> folders;
  std::vector<std::shared_ptr<Discussion>> items;
};

struct RecipientSubSubject {
  std::string id;
  std::string name;
  std::string from;
};

struct RecipientSubject {
  std::string id;
  std::string name;
  std::vector<RecipientSubSubject> sub;
};

struct RecipientFunction {
  std::string id;
  std::string name;
};

struct DiscussionRecipient {
  std::string id;
  std::string name;
  int kind = 0;
  bool isPrincipal = false;
  std::vector<RecipientSubject> subjects;
  std::optional<RecipientFunction> function;
  std::optional<std::string> className;
};

void to_json(nlohmann::json& j, const DiscussionFolder& v);
void to_json(nlohmann::json& j, const DiscussionPerson& v);
void to_json(nlohmann::json& j, const DiscussionMessage& v);
void to_json(nlohmann::json& j, const DiscussionDraft& v);
void to_json(nlohmann::json& j, const DiscussionMessages& v);
void to_json(nlohmann::json& j, const Discussion& v);
void to_json(nlohmann::json& j, const DiscussionList& v);
void to_json(nlohmann::json& j, const RecipientSubSubject& v);
void to_json(nlohmann::json& j, const RecipientSubject& v);
void to_json(nlohmann::json& j, const RecipientFunction& v);
void to_json(nlohmann::json& j, const DiscussionRecipient& v);
void from_json(const nlohmann::json& j, DiscussionRecipient& v);

// The date a discussion's label stands for ("mardi 14h05", "14h05", "28/12/2024", "28/12"), read
// relative to `now` in local time. Throws std::runtime_error for any other label.
Date discussionLabelDate(std::string_view label, Date now);

// Negative numbers for new drafts, shared by the whole program: -1001, -1002, ...
class DraftCounter {
 public:
  int next() { return --value_; }

 private:
  std::atomic<int> value_{-1000};
};
DraftCounter& draftCounter();

OperationRequest discussionsRequest();
OperationRequest discussionMessagesRequest(const nlohmann::json& possessions, bool markAsRead);
// `action` after the students-and-parents rule; `advancedEditor` wraps the content as HTML.
OperationRequest discussionSendMessageRequest(std::string_view content, bool advancedEditor,
                                              int action, int draftNumber,
                                              std::string_view replyTo);
int sendActionFor(int action, bool includeStudentsAndParents);
OperationRequest newDiscussionRecipientsRequest(const nlohmann::json& user, int kind);
OperationRequest newDiscussionRequest(std::string_view subject, std::string_view content,
                                      bool advancedEditor,
                                      const std::vector<DiscussionRecipient>& recipients);

// Decodes a listing into `cache` (its list is replaced) and returns it.
DiscussionList decodeDiscussions(const nlohmann::json& data, DiscussionCache& cache, Date now);
DiscussionMessages decodeDiscussionMessages(const nlohmann::json& data,
                                            const SessionHandle& session);
std::vector<DiscussionRecipient> decodeRecipients(const nlohmann::json& data, int kind);

asio::awaitable<DiscussionList> discussions(SessionHandle& session, DiscussionCache& cache);
asio::awaitable<DiscussionMessages> discussionMessages(SessionHandle& session,
                                                       std::shared_ptr<Discussion> discussion,
                                                       bool markAsRead = false);
// Answers the discussion; `replyTo` defaults to the messages' defaultReplyMessageID. Refreshes the
// cache's list and the discussion's messages afterwards.
asio::awaitable<void> discussionSendMessage(SessionHandle& session,
                                            std::shared_ptr<Discussion> discussion,
                                            std::string content,
                                            bool includeStudentsAndParents = false,
                                            std::optional<std::string> replyTo = std::nullopt);
asio::awaitable<std::vector<DiscussionRecipient>> newDiscussionRecipients(SessionHandle& session,
                                                                          int kind);
asio::awaitable<void> newDiscussion(SessionHandle& session, std::string subject,
                                    std::string content,
                                    std::vector<DiscussionRecipient> recipients);

}  // namespace brivel::pronote
