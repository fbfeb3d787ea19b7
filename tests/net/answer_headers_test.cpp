/*
 * Feeds raw header lines, tagged with the hop they arrived on, to an AnswerHeaders through feed,
 * then checks which lines survive in grouped() and which hop complete_at() reports as finished.
 */
#include "net/answer_headers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using brivel::net::AnswerHeaders;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

AnswerHeaders feed(std::initializer_list<std::pair<const char*, long>> lines) {
  AnswerHeaders headers;
  for (const auto& [line, hop] : lines) headers.add_line(line, hop);
  return headers;
}

TEST(AnswerHeaders, KeepsOnlyTheFinalAnswer) {
  const AnswerHeaders h = feed({{"HTTP/1.1 302 Found", 0},
                                {"Location: /next", 0},
                                {"Set-Cookie: hop=1", 0},
                                {"", 0},
                                {"HTTP/1.1 100 Continue", 1},
                                {"", 1},
                                {"HTTP/2 200", 1},
                                {"content-type: text/plain", 1},
                                {"", 1},
                                {"X-Trailer: ignored", 1}});
  // The blank line at hop 1 ends the 200 answer, so X-Trailer after it is dropped, and nothing
  // from the 302 at hop 0 or the 100 remains.
  EXPECT_THAT(h.grouped(), ElementsAre(Pair("content-type", "text/plain")));
  EXPECT_TRUE(h.complete_at(1));
  EXPECT_FALSE(h.complete_at(0));
}

TEST(AnswerHeaders, InterimAnswerIsNotCompletion) {
  const AnswerHeaders h = feed({{"HTTP/1.1 100 Continue", 0}, {"", 0}});
  EXPECT_FALSE(h.complete_at(0));
  EXPECT_THAT(h.grouped(), IsEmpty());
}

TEST(AnswerHeaders, GroupsLowerCasesAndBlanksNonVisibleValues) {
  const AnswerHeaders h = feed({{"HTTP/1.1 200 OK", 0},
                                {"B: 1", 0},
                                {"A:  spaced  ", 0},
                                {"b: 2", 0},
                                {"X-Long: first", 0},
                                {"\tfolded", 0},
                                {"X-Bin: \x7F", 0},
                                {"no colon here", 0}});
  // Names stand in order of first appearance, so "b: 2" moves up beside "b: 1", ahead of a. The
  // line starting with a tab continues X-Long after one space, byte 0x7F empties the value of
  // X-Bin but keeps its name, and the line without a colon is skipped.
  EXPECT_THAT(h.grouped(), ElementsAre(Pair("b", "1"), Pair("b", "2"), Pair("a", "spaced"),
                                       Pair("x-long", "first folded"), Pair("x-bin", "")));
}

}  // namespace
