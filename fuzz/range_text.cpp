// Range texts ("[1,3..5]") as answers carry them for weeks and kinds.
#include <exception>

#include "fuzz/fuzz_input.hpp"
#include "pronote/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)brivel::pronote::parseRange(brivel::fuzz::whole(data, size));
  } catch (const std::exception&) {
  }
  return 0;
}
