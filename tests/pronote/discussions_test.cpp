/*
 * Covers discussions from decoding to sending: date labels, the discussion list and its cache,
 * messages with their drafts, recipients, and the requests that post a message. Decoders are run
 * on fixtures or literal JSON with a fixed current date, since labels are relative to it. The
 * sending tests share a fixture that first loads the list into a cache, as a discussion must come
 * from there and have its messages loaded before anything can be sent. Sending then triggers a
 * refresh of both list and messages, which the recorded calls reveal.
 */
#include "pronote/discussions.hpp"

#include <gtest/gtest.h>

#include <array>

#include "ops_fake_session.hpp"

namespace brivel::pronote {
namespace {

using nlohmann::json;
using testing::FakeInstance;
using testing::loadOpsFixture;

// A label, the day on which it is read, and the local date it must give.
struct LabelCase {
  std::string name;
  std::string label;
  std::array<int, 3> now;       // year, month, day (read at 10:00)
  std::array<int, 5> expected;  // year, month, day, hour, minute
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of a raw byte dump.
void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.name;
}

class DiscussionLabelTest : public ::testing::TestWithParam<LabelCase> {
 protected:
};

// Weekday names mean the current week, which begins on Sunday: on Thursday 9 January, mardi is the
// 7th and Dimanche the 5th. A lone time means today, and a date without time means midnight. A
// date without a year takes the current one unless that lands far ahead: on 2 January 2025, 28/12
// becomes 2024, while 03/01, one day ahead, stays in 2025.
TEST_P(DiscussionLabelTest, ReadsTheLabelRelativeToNow) {
  const auto& c = GetParam();
  const Date now = localDate(c.now[0], c.now[1], c.now[2], 10);
  EXPECT_EQ(discussionLabelDate(c.label, now),
            localDate(c.expected[0], c.expected[1], c.expected[2], c.expected[3], c.expected[4]));
}

// 9 January 2025 is a Thursday; 2 January 2025 too.
INSTANTIATE_TEST_SUITE_P(
    Discussions, DiscussionLabelTest,
    ::testing::Values(
        LabelCase{"dayAndTime", "mardi 14h05", {2025, 1, 9}, {2025, 1, 7, 14, 5}},
        LabelCase{"sundayBeginsTheWeek", "Dimanche 9h30", {2025, 1, 9}, {2025, 1, 5, 9, 30}},
        LabelCase{"timeOnly", "08h15", {2025, 1, 9}, {2025, 1, 9, 8, 15}},
        LabelCase{"fullDate", "le 12/09/24", {2025, 1, 9}, {2024, 9, 12, 0, 0}},
        LabelCase{"fourDigitYear", "3/2/2023", {2025, 1, 9}, {2023, 2, 3, 0, 0}},
        LabelCase{"lastDecember", "28/12", {2025, 1, 2}, {2024, 12, 28, 0, 0}},
        LabelCase{"nearFutureStays", "03/01", {2025, 1, 2}, {2025, 1, 3, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(DiscussionLabel, UnknownFormFails) {
  // The try block is there to compare the exact message, which EXPECT_THROW cannot do. FAIL
  // returns from the test, so it does not end up in the handler.
  try {
    discussionLabelDate("hier", localDate(2025, 1, 9));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Couldn't convert this label to a date, please open an issue with the label to "
                 "improve this function.");
  }
}

TEST(DiscussionList, KeepsTopLevelDiscussionsAndFillsTheCache) {
  DiscussionCache cache;
  cache._.push_back(std::make_shared<Discussion>());  // a stale entry is replaced
  // Decoding replaces the cache content instead of appending, so the stale entry is gone and the
  // size is 2, not 3.
  const DiscussionList list =
      decodeDiscussions(loadOpsFixture("discussions_list.json"), cache, localDate(2025, 1, 2, 10));
  ASSERT_EQ(list.folders.size(), 2u);
  ASSERT_EQ(list.items.size(), 2u);
  ASSERT_EQ(cache._.size(), 2u);
  // Compares pointers: list and cache share the same Discussion objects, so a change made through
  // one is seen through the other.
  EXPECT_EQ(cache._[0], list.items[0]);
  const Discussion& first = *list.items[0];
  // The discussion points back at the cache it was decoded into, so that cache must stay in place
  // while the discussion uses it.
  EXPECT_EQ(first.cache, &cache);
  EXPECT_EQ(first.participantsMessageID, "MP1");
  EXPECT_EQ(first.date, localDate(2024, 12, 31, 14, 5));  // Tuesday of the week of 2 January
  EXPECT_EQ(first.possessions, json::parse(R"([{"N": "PO1"}])"));
  ASSERT_EQ(first.folders.size(), 2u);
  EXPECT_EQ(first.folders[0].id, "F2");
  EXPECT_EQ(first.folders[1].id, "F1");
  EXPECT_EQ(list.items[1]->participantsMessageID, "MP4");
  EXPECT_TRUE(list.items[1]->closed);
  EXPECT_EQ(list.items[1]->subject, "");

  // The back pointer to the cache is internal and stays out of the JSON, and an absent creator is
  // left out instead of being written as null.
  const json out = list;
  EXPECT_FALSE(out["items"][0].contains("cache"));
  EXPECT_FALSE(out["items"][1].contains("creator"));
}

// A thread whose label or message date cannot be read keeps its place: a parent's message must
// not disappear from the list because of its date.
TEST(DiscussionDecoding, UnreadableDatesKeepTheItemWithoutADate) {
  DiscussionCache cache;
  auto item = [](const char* id, const char* label) {
    return json{{"estUneDiscussion", true},
                {"libelleDate", label},
                {"messagePourParticipants", {{"V", {{"N", id}}}}}};
  };
  // In nlohmann::json a braced list of pairs that start with a string becomes an object and other
  // lists become arrays. The two items, being objects, therefore form the array under V.
  const json listing = {
      {"listeMessagerie", {{"V", {item("D1", "hier soir"), item("D2", "02/01/2025")}}}}};
  const DiscussionList list = decodeDiscussions(listing, cache, localDate(2025, 1, 9, 10));
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_FALSE(list.items[0]->date);
  // An unset date drops the key from the output, so readers of the JSON must test for its
  // presence.
  EXPECT_FALSE(json(*list.items[0]).contains("date"));
  // Day comes before month: 02/01 is 2 January.
  EXPECT_EQ(list.items[1]->date, localDate(2025, 1, 2));

  FakeInstance fake;
  auto message = [](const char* id, const char* date) {
    return json{{"N", id}, {"contenu", "texte"}, {"date", {{"_T", 7}, {"V", date}}}};
  };
  const json answer = {{"listeMessages",
                        {{"V",
                          {message("M1", "02/01/2025 08:00:00"), message("M2", "bientôt"),
                           message("M3", "03/01/2025 08:00:00")}}}}};
  // The answer lists M1, M2, M3. Sorting newest first puts M3 of 3 January before M1 of 2 January.
  const DiscussionMessages m = decodeDiscussionMessages(answer, fake.session());
  ASSERT_EQ(m.sents.size(), 3u);
  EXPECT_EQ(m.sents[0].id, "M3");
  EXPECT_EQ(m.sents[1].id, "M1");
  EXPECT_EQ(m.sents[2].id, "M2");  // undated, after the dated ones
  EXPECT_FALSE(json(m.sents[2]).contains("creationDate"));
}

TEST(DiscussionMessagesDecoding, SentsDraftsAndSendAction) {
  FakeInstance fake;
  const DiscussionMessages m =
      decodeDiscussionMessages(loadOpsFixture("discussion_messages.json"), fake.session());
  ASSERT_EQ(m.sents.size(), 3u);
  EXPECT_EQ(m.sents[0].id, "M2");  // newest first
  EXPECT_EQ(m.sents[1].id, "M1");
  EXPECT_EQ(m.sents[2].id, "M3");
  EXPECT_EQ(m.sents[0].content, "<p>Merci</p>");
  // A reply is linked to its target only if that message was decoded too. M2 finds M1, whereas M3
  // keeps just the identifier M9 and an empty link, so callers must check replyingTo before
  // following it.
  ASSERT_TRUE(m.sents[0].replyingTo);
  EXPECT_EQ(m.sents[0].replyingTo->id, "M1");
  EXPECT_FALSE(m.sents[2].replyingTo);  // M9 was never decoded
  EXPECT_EQ(m.sents[2].replyMessageID, "M9");
  EXPECT_TRUE(m.sents[0].partialVisibility);
  // One side of the exchange can be missing: this message has a receiver but no author.
  EXPECT_FALSE(m.sents[0].author.has_value());
  EXPECT_EQ(m.sents[0].receiver->kind, 34);
  EXPECT_EQ(m.sents[1].author->kind, 34);
  EXPECT_EQ(m.sents[2].author->kind, 4);
  EXPECT_EQ(m.sents[1].amountOfRecipients, 4);
  EXPECT_EQ(m.sents[0].amountOfRecipients, 2);
  ASSERT_EQ(m.sents[0].transferredMessages.size(), 1u);
  EXPECT_FALSE(m.sents[0].transferredMessages[0].replyMessageID.has_value());

  ASSERT_EQ(m.drafts.size(), 2u);
  // Each draft keeps its own possession identifier next to the message it answers, so two drafts
  // in one thread stay distinct.
  EXPECT_EQ(m.drafts[0].possessionID, "PD1");
  EXPECT_EQ(m.drafts[0].replyMessageID, "M1");
  EXPECT_EQ(m.drafts[1].possessionID, "PD2");
  EXPECT_EQ(m.drafts[1].replyMessageID, "M2");
  EXPECT_EQ(m.drafts[1].content, "<p>en cours</p>");
  EXPECT_TRUE(m.drafts[1].isHTML);
  // The default target for a reply is M2, which is also the newest message in sents.
  EXPECT_EQ(m.defaultReplyMessageID, "M2");
  EXPECT_EQ(m.sendAction, 4);
  EXPECT_TRUE(m.canIncludeStudentsAndParents);
}

// Including students and parents lowers actions 3 and 4 by two, to 1 and 2. Actions 1 and 2 are
// left alone, so applying the rule twice changes nothing more, and without the flag 3 and 4 pass
// through.
TEST(DiscussionSendAction, StudentsAndParentsRule) {
  const std::vector<std::tuple<int, bool, int>> cases = {{4, true, 2},  {3, true, 1}, {4, false, 4},
                                                         {3, false, 3}, {1, true, 1}, {2, true, 2}};
  for (const auto& [action, include, expected] : cases)
    EXPECT_EQ(sendActionFor(action, include), expected) << action << " " << include;
}

// The counter steps down before it returns a value, so -1000 itself is not handed out.
TEST(DraftNumbers, CountDownFromMinusThousand) {
  DraftCounter counter;
  EXPECT_EQ(counter.next(), -1001);
  EXPECT_EQ(counter.next(), -1002);
}

// Loads the discussion list through a scripted session and keeps the first discussion for the
// tests. Messages are deliberately not loaded here, since one test needs them missing.
class DiscussionSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Labels are resolved against the session clock, so it is pinned to keep the decoded dates
    // independent of the day the tests run.
    fake.session().clock = [] { return localDate(2025, 1, 9, 10); };
    // Answers depend on the function name; a call that is not listed, such as SaisieMessage, gets
    // an empty object.
    fake.onCall([](const testing::SentCall& call) -> json {
      if (call.function == "ListeMessagerie") return loadOpsFixture("discussions_list.json");
      if (call.function == "ListeMessages") return loadOpsFixture("discussion_messages.json");
      return json::object();
    });
    // This fills the cache, so it has to run before the first entry is taken below.
    fake.run(discussions(fake.session(), cache));
    discussion = cache._[0];
  }
  FakeInstance fake;
  DiscussionCache cache;
  std::shared_ptr<Discussion> discussion;
};

TEST_F(DiscussionSendTest, SendsThenRefreshesListAndMessages) {
  // Sending needs the loaded messages, which supply the send action and the default reply target.
  // The recorded calls are then cleared so that the indexes below start at the first send.
  fake.run(discussionMessages(fake.session(), discussion));
  fake.calls().clear();
  fake.run(discussionSendMessage(fake.session(), discussion, "Merci", true));
  fake.run(discussionSendMessage(fake.session(), discussion, "Encore"));
  const auto& calls = fake.calls();
  // Each send makes three calls: the message, the list and the messages. The second SaisieMessage
  // is therefore at index 3.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].function, "SaisieMessage");
  EXPECT_EQ(calls[1].function, "ListeMessagerie");
  EXPECT_EQ(calls[2].function, "ListeMessages");
  const json& first = calls[0].payload["data"];
  const json& second = calls[3].payload["data"];
  EXPECT_EQ(first["bouton"]["G"], 2);  // reply-all 4 including students and parents
  EXPECT_EQ(second["bouton"]["G"], 4);
  // No target is passed to the send, so the default one, M2, is used.
  EXPECT_EQ(first["messagePourReponse"]["N"], "M2");
  EXPECT_EQ(first["contenu"], "Merci");
  // Each send takes the next draft number, one lower than the last, so two new messages do not
  // share a number.
  EXPECT_EQ(second["brouillon"]["N"].get<int>(), first["brouillon"]["N"].get<int>() - 1);
  EXPECT_EQ(calls[2].payload["data"]["listePossessionsMessages"], discussion->possessions);
}

// Each ampersand of the typed text is escaped exactly once. Escaping it after the angle brackets
// would turn &lt; into &amp;lt;. A CR LF pair counts as one line break, giving a single <br/>,
// just like a lone LF.
TEST(DiscussionContent, PlainTextSentAsHtmlIsEscapedWithItsLineBreaks) {
  const std::string typed = "Notes < 10 & absences > 3 :\r\nvoir <b>ici</b>\nMerci";
  const json html = "Notes &lt; 10 &amp; absences &gt; 3 :<br/>voir &lt;b&gt;ici&lt;/b&gt;<br/>Merci";
  const json answer = discussionSendMessageRequest(typed, true, 4, -1001, "M1").data["contenu"];
  EXPECT_EQ(answer, json({{"_T", 21}, {"V", html}}));
  // A new discussion wraps and escapes its content the same way as a reply.
  const json created = newDiscussionRequest("Objet", typed, true, {}).data["contenu"];
  EXPECT_EQ(created, json({{"_T", 21}, {"V", html}}));
  // Without the formatted editor Pronote takes the text as it is.
  EXPECT_EQ(discussionSendMessageRequest(typed, false, 4, -1001, "M1").data["contenu"], typed);
}

TEST_F(DiscussionSendTest, RequiresMessagesAndASendButton) {
  // Messages were not loaded, which is a different error from having messages that offer no way to
  // send.
  EXPECT_THROW(fake.run(discussionSendMessage(fake.session(), discussion, "x")),
               DiscussionMessagesMissingError);
  // Default-constructed messages pass the first check, then fail for want of a usable send action.
  // Both errors come before any page call is made, as the final count shows.
  discussion->messages = DiscussionMessages{};
  EXPECT_THROW(fake.run(discussionSendMessage(fake.session(), discussion, "x")),
               DiscussionActionError);
  EXPECT_EQ(fake.pageCalls().size(), 1u);  // only the listing of SetUp
}

// S1 becomes a subject, and S2 goes under it because its libelleMatiere matches the name MATHS. S3
// names HISTOIRE, which this teacher does not have, so it is dropped and one subject remains.
TEST(DiscussionRecipients, TeachersWithSubjectsAndSubSubjects) {
  const auto list = decodeRecipients(json::parse(R"({"listeRessourcesPourCommunication": {"V": [
      {"N": "P1", "L": "M. Martin", "G": 3, "estPrincipal": true,
       "fonction": {"V": {"N": "F1", "L": "Professeur principal"}},
       "listeRessources": {"V": [
         {"N": "S1", "L": "MATHS"},
         {"N": "S2", "L": "Algebre", "estUneSousMatiere": true, "libelleMatiere": "MATHS"},
         {"N": "S3", "L": "Geo", "estUneSousMatiere": true, "libelleMatiere": "HISTOIRE"}]}},
      {"N": "P2", "L": "Mme Petit", "G": 3}]}})"),
                                     3);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].isPrincipal);
  ASSERT_EQ(list[0].subjects.size(), 1u);
  ASSERT_EQ(list[0].subjects[0].sub.size(), 1u);
  EXPECT_EQ(list[0].subjects[0].sub[0].name, "Algebre");
  EXPECT_EQ(list[0].subjects[0].sub[0].from, "MATHS");
  EXPECT_EQ(list[0].function->name, "Professeur principal");
  EXPECT_FALSE(list[1].function.has_value());
  // An absent function is omitted from the JSON, not written as null.
  EXPECT_FALSE(json(list[1]).contains("function"));
}

// For kind 4 the entries come from listePublics. Leo has no G and takes the requested kind 4,
// while the CPE keeps its own 34. Of several classes the first gives className.
TEST(DiscussionRecipients, OtherKindsFromThePublics) {
  const auto list = decodeRecipients(json::parse(R"({"listePublics": {"V": [
      {"N": "E1", "L": "Leo", "estProfPrincipal": false, "classes": {"V": [{"L": "3A"}, {"L": "3B"}]}},
      {"N": "S1", "L": "CPE", "G": 34, "fonction": {}}]}})"),
                                     4);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, 4);
  EXPECT_EQ(list[0].className, "3A");
  EXPECT_EQ(list[1].kind, 34);
  // An empty fonction object still counts as present, giving a function with an empty id, unlike a
  // missing member, which leaves the optional unset.
  ASSERT_TRUE(list[1].function.has_value());
  EXPECT_EQ(list[1].function->id, "");
}

}  // namespace
}  // namespace brivel::pronote
