// Discussions: the list, messages and drafts, answers, new discussions and recipients.
#include <gtest/gtest.h>

#include <algorithm>

#include "pronote/discussions.hpp"
#include "school_fixture.hpp"

namespace brivel::demo {
namespace {

namespace pn = brivel::pronote;
using nlohmann::json;

// Plays a teacher's mailbox against the demo school: listing discussions, reading their messages,
// answering, starting a new one, and sending what must be refused. A discussion is looked up by
// subject through find(), and its possessions are what messages() needs to read the thread.
// Counters are checked by calling find() again after an action, as that requests a new list. The
// absence of an author or creator marks what the teacher wrote, which is how the tests recognise
// their own messages.
class DiscussionHandlers : public testing::SchoolHandlers {
 protected:
  // The school's clock is passed as the current time because list labels are relative to it; the
  // real date would make them read back as other days.
  pn::DiscussionList list() {
    return pn::decodeDiscussions(call(pn::discussionsRequest()), cache, client_date(school.now));
  }
  // Requests the whole list on each call, so the counters are those of that moment. The shared
  // pointer keeps the discussion alive after the list is gone. An unknown subject throws, which
  // ends the test with the subject in the message.
  std::shared_ptr<pn::Discussion> find(const std::string& subject) {
    pn::DiscussionList all = list();
    for (const auto& d : all.items) {
      if (d->subject == subject) return d;
    }
    throw std::logic_error("no discussion " + subject);
  }
  // With mark left at false, reading does not touch the unread count, so tests can read a thread
  // without side effects on it.
  pn::DiscussionMessages messages(const pn::Discussion& d, bool mark = false) {
    auto handle = decoder_session();
    return pn::decodeDiscussionMessages(call(pn::discussionMessagesRequest(d.possessions, mark)),
                                        *handle);
  }
  // Handed to each list decoding of a test. It starts out new every time, since GoogleTest builds
  // a fresh fixture object for each one.
  pn::DiscussionCache cache;
};

TEST_F(DiscussionHandlers, ListShowsEachThreadOnceWithItsCounters) {
  pn::DiscussionList all = list();
  ASSERT_EQ(all.items.size(), school.threads.size());
  ASSERT_EQ(all.folders.size(), 2u);
  auto outing = find("Sortie au musée des sciences");
  EXPECT_EQ(outing->numberOfMessages, 3);
  EXPECT_EQ(outing->numberOfMessagesUnread, 1);
  EXPECT_EQ(outing->creator, "NAVARRE Louis");
  ASSERT_EQ(outing->folders.size(), 1u);
  EXPECT_EQ(outing->folders[0].name, "Sorties scolaires");
  // Its last message is from today, 95 minutes ago.
  EXPECT_EQ(outing->date, client_date({school.now.day, school.now.minutes - 95}));
  EXPECT_TRUE(find("Réunion parents-professeurs")->closed);
  EXPECT_EQ(find("Conseil de classe du 4A")->numberOfDrafts, 1);
  // A discussion started by the teacher has no creator and shows its recipients instead, joined by
  // commas.
  auto mine = find("Matériel de géométrie");
  EXPECT_FALSE(mine->creator.has_value());
  EXPECT_EQ(mine->recipientName, "VIGNAUD Marc, FERRAND Agathe");
}

TEST_F(DiscussionHandlers, LabelsReadBackAsTheMessagesDays) {
  for (const auto& thread : school.threads) {
    auto d = find(thread.subject);
    Moment last = thread.messages.back().created;
    // Labels older than the current week carry the day only.
    pn::Date day_start = client_date({last.day, 0});
    // The window runs from midnight of the last message's day up to the next midnight. A label
    // with only the day reads as midnight and passes, and so does one that carries a time.
    EXPECT_GE(d->date, day_start) << thread.subject;
    EXPECT_LT(d->date, client_date({last.day + std::chrono::days{1}, 0})) << thread.subject;
  }
}

TEST_F(DiscussionHandlers, MessagesComeNewestFirstWithAuthorsDraftsAndTheSendButton) {
  auto outing = find("Sortie au musée des sciences");
  pn::DiscussionMessages read = messages(*outing);
  ASSERT_EQ(read.sents.size(), 3u);
  // Index 0 is the latest message, and it is also the one offered as the default to reply to.
  EXPECT_EQ(read.sents[0].id, "MSG-3");
  ASSERT_TRUE(read.sents[0].author.has_value());
  EXPECT_EQ(read.sents[0].author->kind, 3);
  EXPECT_FALSE(read.sents[1].author.has_value()) << "the teacher's own message";
  ASSERT_TRUE(read.sents[1].receiver.has_value());
  EXPECT_EQ(read.sents[1].receiver->name, "NAVARRE Louis");
  ASSERT_TRUE(read.sents[0].replyingTo != nullptr);
  EXPECT_EQ(read.sents[0].replyingTo->id, "MSG-2");
  ASSERT_EQ(read.sents[0].files.size(), 1u);
  EXPECT_EQ(read.sendAction, 2);
  EXPECT_EQ(read.defaultReplyMessageID, "MSG-3");

  pn::DiscussionMessages council = messages(*find("Conseil de classe du 4A"));
  // Drafts are kept apart from the sent messages and carry the id of the message they answer.
  ASSERT_EQ(council.drafts.size(), 1u);
  EXPECT_EQ(council.drafts[0].replyMessageID, "MSG-4");
  EXPECT_EQ(council.sents.at(0).author->kind, 34);
  EXPECT_TRUE(council.canIncludeStudentsAndParents);

  // A closed discussion offers no send action at all, so the optional is empty rather than holding
  // some other value.
  EXPECT_FALSE(messages(*find("Réunion parents-professeurs")).sendAction.has_value());
}

TEST_F(DiscussionHandlers, ReadingWithTheMarkClearsTheUnreadCount) {
  auto outing = find("Sortie au musée des sciences");
  // Reading without the mark comes first to show that the count stays at 1; only the second
  // reading may bring it to 0.
  messages(*outing, false);
  EXPECT_EQ(find("Sortie au musée des sciences")->numberOfMessagesUnread, 1);
  messages(*outing, true);
  EXPECT_EQ(find("Sortie au musée des sciences")->numberOfMessagesUnread, 0);
}

TEST_F(DiscussionHandlers, AnAnswerIsSeenByTheNextReading) {
  auto council = find("Conseil de classe du 4A");
  pn::DiscussionMessages before = messages(*council);
  // Including students and parents turns the staff thread's action 4 into 2.
  call(pn::discussionSendMessageRequest("Entendu, ce sera fait.", true,
                                        pn::sendActionFor(*before.sendAction, true), -1001,
                                        before.defaultReplyMessageID));
  pn::DiscussionMessages after = messages(*find("Conseil de classe du 4A"));
  ASSERT_EQ(after.sents.size(), before.sents.size() + 1);
  // The staff message already in the thread has an author, so the message without one is the
  // answer just sent.
  auto mine = std::find_if(after.sents.begin(), after.sents.end(),
                           [](const pn::DiscussionMessage& m) { return !m.author; });
  ASSERT_NE(mine, after.sents.end());
  EXPECT_EQ(mine->content, "Entendu, ce sera fait.");
  EXPECT_EQ(mine->replyMessageID, "MSG-4");
  EXPECT_EQ(find("Conseil de classe du 4A")->numberOfMessages, 2);
}

TEST_F(DiscussionHandlers, ANewDiscussionReachesRecipientsOfTheThreeKinds) {
  // The kind is given twice, to the request and to the decoder: 3 for teachers, 4 for students, 34
  // for staff.
  auto teachers =
      pn::decodeRecipients(call(pn::newDiscussionRecipientsRequest(teacher_ref(), 3)), 3);
  auto students =
      pn::decodeRecipients(call(pn::newDiscussionRecipientsRequest(teacher_ref(), 4)), 4);
  auto staff =
      pn::decodeRecipients(call(pn::newDiscussionRecipientsRequest(teacher_ref(), 34)), 34);
  // Teachers and staff are asserted non-empty because element 0 of each list becomes a recipient
  // below.
  ASSERT_FALSE(teachers.empty());
  ASSERT_FALSE(staff.empty());
  EXPECT_EQ(students.size(), school.students.size());
  EXPECT_TRUE(students[0].className.has_value());
  ASSERT_TRUE(staff[0].function.has_value());
  EXPECT_FALSE(staff[0].function->name.empty());
  auto french = std::find_if(teachers.begin(), teachers.end(),
                             [](const pn::DiscussionRecipient& r) { return r.isPrincipal; });
  ASSERT_NE(french, teachers.end());
  ASSERT_FALSE(french->subjects.empty());
  EXPECT_EQ(french->subjects[0].sub.size(), 1u) << "the sub-subject sits under its subject";

  // One recipient of each kind goes into the same request, so a single discussion has to accept
  // the mix.
  call(pn::newDiscussionRequest("Projet interdisciplinaire", "<p>Bonjour à tous</p>", true,
                                {teachers[0], students[0], staff[0]}));
  auto created = find("Projet interdisciplinaire");
  EXPECT_EQ(created->numberOfMessages, 1);
  EXPECT_FALSE(created->creator.has_value());
  EXPECT_NE(created->recipientName->find(teachers[0].name), std::string::npos);
  pn::DiscussionMessages read = messages(*created);
  ASSERT_EQ(read.sents.size(), 1u);
  EXPECT_EQ(read.sents[0].content, "&lt;p&gt;Bonjour à tous&lt;/p&gt;");  // typed text, escaped
}

TEST_F(DiscussionHandlers, RefusedMessagesChangeNothing) {
  auto meeting = find("Réunion parents-professeurs");
  // The two bad recipients fail for different reasons: PROF-99 is an unknown id, while PROF-2 is
  // sent with the staff kind 34.
  pn::DiscussionRecipient ghost;
  ghost.id = "PROF-99";
  ghost.kind = 3;
  pn::DiscussionRecipient wrong_kind;
  wrong_kind.id = "PROF-2";
  wrong_kind.kind = 34;
  struct Case {
    const char* what;
    pn::OperationRequest request;
  };
  // The empty answer replies to MSG-3, which belongs to an open discussion, so the missing text is
  // the only thing wrong with it. The closed-thread case has a text and differs by its target,
  // MSG-7.
  const Case cases[] = {
      {"answer in a closed thread",
       pn::discussionSendMessageRequest("Merci", true, 2, -1, "MSG-7")},
      {"answer to an unknown message",
       pn::discussionSendMessageRequest("Merci", true, 2, -1, "MSG-0")},
      {"empty answer", pn::discussionSendMessageRequest("", true, 2, -1, "MSG-3")},
      {"unknown recipient", pn::newDiscussionRequest("Sujet", "Texte", true, {ghost})},
      {"recipient of another kind", pn::newDiscussionRequest("Sujet", "Texte", true, {wrong_kind})},
      {"no recipient", pn::newDiscussionRequest("Sujet", "Texte", true, {})},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(call(c.request), ServerError) << c.what;
  }
  // Comparing the list with school.threads only shows that they agree, and a wrongly created
  // discussion would raise both. The fixed count of 5 on the next line is what catches that.
  EXPECT_EQ(list().items.size(), school.threads.size());
  EXPECT_EQ(school.threads.size(), 5u);
  // The message counts of the two threads answered above are checked as well, since a stray answer
  // would not change the number of discussions.
  EXPECT_EQ(find("Sortie au musée des sciences")->numberOfMessages, 3);
  EXPECT_EQ(find("Réunion parents-professeurs")->numberOfMessages, 2);
}

}  // namespace
}  // namespace brivel::demo
