/*
 * Parses the text into a cmark-gfm tree with four extensions attached, then renders that tree to
 * an HTML string.
 */
#include "assistant/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace brivel::assistant {

std::string renderMarkdown(std::string_view text) {
  static std::once_flag registered;
  // Registration touches a global list, so it runs once even when several threads render.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  // CMARK_OPT_UNSAFE is left out: raw HTML and dangerous link schemes never reach the output.
  const int options = CMARK_OPT_DEFAULT;
  // Must outlive the rendering, because the extension list passed to cmark_render_html belongs to
  // the parser.
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(options),
                                                                     &cmark_parser_free);
  for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  char* html = cmark_render_html(doc.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string out(html ? html : "");
  // The rendered buffer comes from cmark's default C allocator, hence free rather than delete.
  std::free(html);
  return out;
}

}  // namespace brivel::assistant
