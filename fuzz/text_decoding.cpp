// Answer bodies decoded by the charset label of their content type: the first line is the
// content-type value, the rest the body bytes.
#include <exception>
#include <optional>

#include "fuzz/fuzz_input.hpp"
#include "net/text_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = brivel::fuzz::whole(data, size);
  const auto newline = input.find('\n');
  const std::string_view content_type =
      newline == std::string_view::npos ? input : input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  try {
    (void)brivel::net::decode_body(body, content_type);
    if (const auto encoding = brivel::net::encoding_for_label(content_type)) {
      (void)brivel::net::decode_with(*encoding, body);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
