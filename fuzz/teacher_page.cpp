// The teacher page as a server or a captured ENT sign-in hands it over: version mark, the Start
// object's quoting repairs, and the session information built from it.
#include <exception>

#include "fuzz/fuzz_input.hpp"
#include "pronote/info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const brivel::pronote::ServiceConstants constants{
      .rsaModulus = std::string(256, 'B'),
      .rsaExponent = "010001",
      .mobileAppId = std::string(36, 'A'),
      .loginDialogGuid = std::string(36, 'C')};
  try {
    (void)brivel::pronote::sessionInformationFromHTML(brivel::fuzz::whole(data, size),
                                                      "https://demo.example/pronote", constants);
  } catch (const std::exception&) {
  }
  return 0;
}
