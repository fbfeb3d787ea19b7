// The small rules of the assistant: how an answer is cut, how a long tool result is capped, which
// discussion a subject names, where the key may be sent, and what the prompt says about the date.
#include <gtest/gtest.h>

#include "assistant/conversation.hpp"
#include "assistant/server_client.hpp"
#include "assistant/system_prompt.hpp"
#include "assistant/tools.hpp"

namespace brivel::assistant {
namespace {

using json = nlohmann::json;

// Joining the pieces gives the answer back unchanged: double spaces and line breaks are kept, and
// an empty answer has no piece at all.
TEST(AnswerPieces, RunsOfSpaceAndOfTextAlternate) {
  EXPECT_EQ(answerPieces("deux  mots"), (std::vector<std::string>{"deux", "  ", "mots"}));
  EXPECT_EQ(answerPieces(" a\n\nb "), (std::vector<std::string>{" ", "a", "\n\n", "b", " "}));
  EXPECT_TRUE(answerPieces("").empty());
}

TEST(ToolResultCap, KeepsTheFirstFiftyThousandCharactersOfALongerResult) {
  // Exactly at the limit, the result comes back as it was, without the wrapping object.
  const std::string fits(kMaxToolResultChars, 'x');
  EXPECT_EQ(capToolResult(fits), fits);
  // Counted in characters: a two-byte letter is one.
  std::string longer;
  // One letter over the limit is enough to get the object with `truncated` and `partial`.
  for (std::size_t i = 0; i < kMaxToolResultChars + 1; ++i) longer += "é";
  const json capped = json::parse(capToolResult(longer));
  EXPECT_EQ(capped["truncated"], true);
  // size() counts bytes and `é` takes two in UTF-8, so the kept characters fill twice the limit. A
  // cut counted in bytes would leave only half of that.
  EXPECT_EQ(capped["partial"].get<std::string>().size(), 2 * kMaxToolResultChars);
}

// The long words need not be adjacent, but one discussion must hold them all: "Conseil classe"
// finds index 1 across the "de", while "conseil musée" has its words in two different discussions
// and finds none. The haystacks are in lower case, so the capitals in the subjects must not
// matter.
TEST(DiscussionSubject, EveryLongWordMustAppear) {
  const std::vector<std::string> haystacks = {"sortie au musée mme durand", "conseil de classe 4e b",
                                              "absence de léo m. martin"};
  struct Case {
    const char* subject;
    bool requireWord;
    std::optional<std::size_t> match;
  } cases[] = {
      {"Conseil classe", true, 1},
      {"ABSENCE Léo", true, 2},
      {"conseil musée", true, std::nullopt},
      // Only short words: reading takes the first discussion, sending finds none.
      {"de la", false, 0},
      {"de la", true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchDiscussionBySubject(haystacks, c.subject, c.requireWord), c.match) << c.subject;
}

TEST(ServerAddress, PlainHttpOnlyForLoopback) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://assistant.brivel.app", true},  {"http://127.0.0.1:8080", true},
      {"http://localhost:11434", true},        {"http://[::1]:8000", true},
      {"http://192.168.1.10:8080", false},     {"http://127.0.0.1.example.org", false},
      {"http://user@127.0.0.1.evil", false},   {"ftp://127.0.0.1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptableAddress(c.url), c.accepted) << c.url;
}

// Parameters after the semicolon do not count, with or without a space before them.
TEST(ClipFileName, FollowsTheMediaType) {
  EXPECT_EQ(clipFileName("audio/mp4"), "audio.mp4");
  EXPECT_EQ(clipFileName("audio/wav"), "audio.wav");
  EXPECT_EQ(clipFileName("audio/webm;codecs=opus"), "audio.webm");
  EXPECT_EQ(clipFileName("audio/ogg; codecs=opus"), "audio.ogg");
}

// 31 August 2025 is the telling case: the day still belongs to 2024-2025, while tomorrow is
// already 2025-09-01, across the end of the month.
TEST(SystemPrompt, NamesTheSchoolYearTheZoneAndTomorrow) {
  struct Case {
    WallClock now;
    const char* year;
    const char* tomorrow;
  } cases[] = {
      {{2026, 1, 15, 8, 5}, "2025-2026", "2026-01-16"},
      {{2025, 9, 15, 8, 5}, "2025-2026", "2025-09-16"},
      {{2025, 8, 31, 23, 59}, "2024-2025", "2025-09-01"},
  };
  for (const auto& c : cases) {
    const std::string p = buildSystemPrompt("M. Prof", c.now, "Indian/Reunion");
    // The line break is part of the search, so nothing may follow the year on its line.
    EXPECT_NE(p.find(std::string("Année scolaire en cours : ") + c.year + "\n"), std::string::npos) << p;
    EXPECT_NE(p.find(std::string("appelle get_timetable pour ") + c.tomorrow + "."), std::string::npos);
  }
  // Without a name the prompt falls back to "Enseignant", and 8 h 5 is padded to 08:05. The last
  // argument adds the request to answer without Markdown; the call below leaves it out and must
  // not get it.
  const std::string p = buildSystemPrompt("", {2026, 1, 15, 8, 5}, "Indian/Reunion", true);
  EXPECT_NE(p.find("Enseignant connecté : Enseignant\n"), std::string::npos);
  EXPECT_NE(p.find("Heure actuelle : 08:05 (Indian/Reunion)\n"), std::string::npos);
  EXPECT_NE(p.find("sans Markdown"), std::string::npos);
  EXPECT_EQ(buildSystemPrompt("", {2026, 1, 15, 8, 5}, "Europe/Paris").find("sans Markdown"),
            std::string::npos);
}

TEST(SchoolClock, ReadsTheSchoolWallClockAndItsZone) {
  // Late evening of 31 August is still the previous school year; 1 September starts the next.
  struct Case {
    pronote::Date now;
    // Year, month, day, hour and minute in one vector, so that a mismatch prints as a single list.
    std::vector<int> wall;
    int yearStart;
  } cases[] = {
      {pronote::localDate(2026, 1, 16, 2, 30), {2026, 1, 16, 2, 30}, 2025},
      {pronote::localDate(2025, 8, 31, 23, 59), {2025, 8, 31, 23, 59}, 2024},
      {pronote::localDate(2025, 9, 1, 0, 0), {2025, 9, 1, 0, 0}, 2025},
  };
  for (const auto& c : cases) {
    // The clock takes its time from a function, so a fixed date can stand in for the system time.
    SchoolClock clock{[&c] { return c.now; }};
    const WallClock w = clock.wall();
    EXPECT_EQ((std::vector<int>{w.year, w.month, w.day, w.hour, w.minute}), c.wall);
    EXPECT_EQ(clock.schoolYearStart(), c.yearStart);
  }
  pronote::setSchoolTimeZone("Indian/Reunion");
  // A clock given no zone reads the process-wide setting; the next line shows that a zone of its
  // own wins over it.
  EXPECT_EQ(SchoolClock{}.zoneName(), "Indian/Reunion");
  EXPECT_EQ((SchoolClock{pronote::systemNow, "Pacific/Noumea"}.zoneName()), "Pacific/Noumea");
  // The setting would otherwise carry over to tests run later in the same process.
  pronote::setSchoolTimeZone("");
}

// The order is part of the check, and the lookup by position further down depends on it.
TEST(ToolCatalogue, NineToolsInOrderWithTheirRequiredArguments) {
  std::vector<std::string> names;
  for (const auto& t : toolCatalogue()) names.push_back(t["function"]["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"get_timetable", "get_classes", "get_grades",
                                             "get_bulletin", "get_students", "list_discussions",
                                             "read_discussion", "send_message", "get_resources"}));
  // Position 7, counted from zero, is send_message in the list above.
  EXPECT_EQ(toolCatalogue()[7]["function"]["parameters"]["required"], json({"subject", "content"}));
  EXPECT_EQ(toolStatusText("get_grades"), "Consultation des notes...");
  // A name outside the catalogue gets a general status text instead of an error.
  EXPECT_EQ(toolStatusText("autre"), "Traitement en cours...");
}

}  // namespace
}  // namespace brivel::assistant
