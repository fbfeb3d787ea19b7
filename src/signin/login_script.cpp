#include "signin/login_script.hpp"

#include <nlohmann/json.hpp>

namespace brivel::signin {

std::string buildLoginScript(const std::string& pronoteUrl, const std::string& pronoteDomain,
                             bool replay) {
  const nlohmann::json params{
      {"pronoteUrl", pronoteUrl}, {"pronoteDomain", pronoteDomain}, {"replay", replay}};
  // Answers come back as JSON text; a refused call rejects, which the script takes as no answer.
  const std::string channel =
      std::string(
          "{call: function (command, args) {"
          " return window.webkit.messageHandlers.") +
      kSignInChannel +
      ".postMessage(JSON.stringify({cmd: command, args: args}))"
      ".then(function (r) { return typeof r === 'string' ? JSON.parse(r) : null; }); }}";
  return "(" + std::string(kLoginPageScript) + ")(" +
         params.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ", " + channel +
         ");";
}

}  // namespace brivel::signin
