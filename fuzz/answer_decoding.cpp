// Answer decoding as the client meets it: the whole answer text through framing (JSON envelope,
// decryption, inflation, payload JSON), and each stage on its own, since random bytes rarely
// get past AES into the inflater.
#include <exception>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "pronote/crypto.hpp"
#include "pronote/framing.hpp"
#include "pronote/session.hpp"

using namespace brivel::pronote;

namespace {

SessionInformation sessionFor(std::uint8_t flags) {
  SessionInformation information;
  information.url = "https://demo.example/pronote";
  information.id = 1;
  information.accountKind = 8;
  information.aesKey = "0123456789abcdef";
  information.aesIV = std::string(16, '\x5a');
  information.skipEncryption = flags & 1;
  information.skipCompression = flags & 2;
  return information;
}

PropertyNames namesFor(std::uint8_t flags) {
  return propertyNamesFor((flags & 4) ? Version{2025, 2, 4} : Version{2024, 2, 6});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [selector, rest] = brivel::fuzz::split(data, size);
  try {
    switch (selector % 4) {
      case 0: {
        const SessionInformation information = sessionFor(selector >> 2);
        (void)decodePronoteResponse(information, namesFor(selector >> 2), rest);
        break;
      }
      case 1:
        (void)inflateRaw(rest);
        break;
      case 2:
        (void)decryptAES(rest, "0123456789abcdef", std::string(16, '\x5a'));
        break;
      case 3:
        (void)decompressRequestText(rest);
        break;
    }
  } catch (const std::exception&) {
    // A clean, reported failure is the expected outcome for a bad answer.
  }
  return 0;
}
