// Collects the header block of an HTTP answer line by line, as libcurl hands the lines over, and
// keeps only the final answer's block (interim 1xx answers and redirect hops are dropped).
#pragma once

#include <string>
#include <string_view>

#include "net/fetcher.hpp"

namespace brivel::net {

class AnswerHeaders {
 public:
  // One line without its line ending. `hop` counts the redirects followed so far.
  void add_line(std::string_view line, long hop);

  // True once a final (non-1xx) answer's header block ended during hop `hop`.
  bool complete_at(long hop) const { return complete_ && complete_hop_ == hop; }

  // Names in lower case; all lines of one name together in arrival order, names in order of first
  // appearance. A value holding anything but tab and visible ASCII comes back empty.
  HeaderPairs grouped() const;

 private:
  HeaderPairs lines_;
  int status_ = 0;
  bool complete_ = false;
  long complete_hop_ = -1;
};

}  // namespace brivel::net
