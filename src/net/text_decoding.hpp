// Turns an HTTP answer body into UTF-8 text the way browsers do: the charset parameter of the
// content type picks the encoding by its WHATWG label, a byte-order mark overrides it, and bytes
// that are malformed in that encoding become U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::net {

// Canonical WHATWG encoding name for a label ("latin1" -> "windows-1252"); none when unknown.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The "charset" parameter of a content-type value, unquoted; none when absent.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes `bytes` to UTF-8. `content_type` is the answer's content-type value, if any.
std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

// Decodes `bytes` in the named WHATWG encoding (a canonical name), without BOM handling.
std::string decode_with(std::string_view encoding, std::string_view bytes);

}  // namespace brivel::net
