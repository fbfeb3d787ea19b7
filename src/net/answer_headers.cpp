/*
 * Builds the header list of one final HTTP answer from lines fed in arrival order. Each status
 * line throws away what was gathered and starts again, and a blank line closes the block only for
 * a status of 200 or more. The grouped list is built on request from the stored lines.
 */
#include "net/answer_headers.hpp"

#include <charconv>

#include "net/ascii.hpp"

namespace brivel::net {
namespace {

bool visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// "HTTP/1.1 302 Found" or "HTTP/2 200" -> 302 / 200; 0 when unreadable.
int status_of(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = line.substr(space + 1);
  int code = 0;
  // Parsing stops at the first non-digit, so "302 Found" gives 302; with no leading digit the code
  // stays 0.
  std::from_chars(rest.data(), rest.data() + rest.size(), code);
  return code;
}

}  // namespace

void AnswerHeaders::add_line(std::string_view line, long hop) {
  if (line.starts_with("HTTP/")) {
    lines_.clear();
    status_ = status_of(line);
    complete_ = false;
    return;
  }
  if (line.empty()) {
    if (status_ >= 200) {
      complete_ = true;
      // The hop tells a redirect's own block from the answer after it: a 302 completed at hop 0
      // does not make complete_at(1) true.
      complete_hop_ = hop;
    }
    return;
  }
  // Lines after the block are chunked trailers, which are not part of the answer's headers.
  if (complete_) return;
  if ((line.front() == ' ' || line.front() == '\t') && !lines_.empty()) {
    // Obsolete line folding continues the previous value.
    lines_.back().second.append(" ").append(trim_ascii(line));
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  lines_.emplace_back(to_lower_ascii(trim_ascii(line.substr(0, colon))),
                      std::string(trim_ascii(line.substr(colon + 1))));
}

HeaderPairs AnswerHeaders::grouped() const {
  HeaderPairs out;
  out.reserve(lines_.size());
  std::vector<bool> taken(lines_.size(), false);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t k = i; k < lines_.size(); ++k) {
      // Lines named a, b, a come out as a, a, b.
      if (taken[k] || lines_[k].first != lines_[i].first) continue;
      taken[k] = true;
      const std::string& value = lines_[k].second;
      out.emplace_back(lines_[k].first, visible_ascii(value) ? value : std::string());
    }
  }
  return out;
}

}  // namespace brivel::net
