// "set-cookie" lines of answers into the session's cookie jar, and the Cookie header built back.
#include <exception>
#include <string>

#include "access/cookie_jar.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brivel::access::CookieJar jar;
  std::string_view lines = brivel::fuzz::whole(data, size);
  // One line per cookie, so one input exercises replacement of a known name too.
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    jar.store(lines.substr(0, end));
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
  (void)jar.header();
  return 0;
}
