// Answers rendered as the panel shows them: the extensions the model relies on, and nothing from
// the answer that could run in the page.
#include "assistant/markdown.hpp"

#include <gtest/gtest.h>

namespace brivel::assistant {
namespace {

TEST(Markdown, RendersTheExtensionsAndDropsWhatCouldRunInThePage) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"| Élève | Note |\n|:--|--:|\n| Bob | ~~8~~ 9 |",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">Élève</th>\n<th align=\"right\">Note</th>\n"
       "</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"left\">Bob</td>\n"
       "<td align=\"right\"><del>8</del> 9</td>\n</tr>\n</tbody>\n</table>\n"},
      {"- [x] Copies corrigées\n- [ ] Bulletins",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> Copies corrigées</li>\n"
       "<li><input type=\"checkbox\" disabled=\"\" /> Bulletins</li>\n</ul>\n"},
      {"Avant <script>alert(1)</script> après",
       "<p>Avant <!-- raw HTML omitted -->alert(1)<!-- raw HTML omitted --> après</p>\n"},
      {"<img src=x onerror=alert(1)>", "<!-- raw HTML omitted -->\n"},
      {"[clic](javascript:alert(1)) et <javascript:alert(1)>",
       "<p><a href=\"\">clic</a> et <a href=\"\">javascript:alert(1)</a></p>\n"},
      {"![photo](javascript:alert(1))", "<p><img src=\"\" alt=\"photo\" /></p>\n"},
      {"Voir www.example.org", "<p>Voir <a href=\"http://www.example.org\">www.example.org</a></p>\n"},
  };
  // The cases share this one line, so the Markdown source is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(renderMarkdown(c.markdown), c.html) << c.markdown;
}

}  // namespace
}  // namespace brivel::assistant
