// Assistant answers as HTML: CommonMark with tables, strikethrough, task lists and autolinks, in
// safe mode (raw HTML is dropped, javascript: and similar links are emptied).
#pragma once

#include <string>
#include <string_view>

namespace brivel::assistant {

std::string renderMarkdown(std::string_view text);

}  // namespace brivel::assistant
