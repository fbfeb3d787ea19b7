#include "app/access_wiring.hpp"

#include <cctype>
#include <stdexcept>
#include <string>

#include "demo/embedded.hpp"
#include "platform/external.hpp"

namespace brivel::app {

std::unique_ptr<access::AccessContext> wire_access(host::Host& host) {
  auto context = std::make_unique<access::AccessContext>(host);
  // The demonstration account's address names the demo instance built into the program: it is
  // started on first use, with login tokens that stay valid from one run to the next. It sends
  // its own RSA key on its pages and does not check the sign-in page's GUID, so a deployment
  // without the school service's constants can still use it. Only the port of that address is
  // the demo's: any other loopback address is an instance of the teacher's own, and taking it
  // for the demo would both sign the teacher in to the sample school and leave the
  // demonstration account's port unserved for the rest of the run.
  const int demoPort = demo::embedded_demo_port(host.config.settings.demo_url);
  context->nativeAuth->beforeSignIn = [&host, demoPort](const std::string& address,
                                                        pronote::ServiceConstants& constants) {
    const int port = demo::embedded_demo_port(address);
    if (!port || port != demoPort) return;
    // The port may be held by another copy of the program, whose demo serves just as well; any
    // other program there would answer the sign-in with something no session can make sense of.
    if (!demo::ensure_embedded_demo(port, host.config.config_dir / "demo-tokens.key") &&
        !demo::demo_answers_on(port)) {
      throw std::runtime_error(
          "Le compte de démonstration utilise le port " + std::to_string(port) +
          " de cet ordinateur, déjà occupé par un autre programme. Fermez ce programme, ou "
          "choisissez un autre port dans le réglage demo_url du fichier config.json.");
    }
    if (constants.loginDialogGuid.empty()) {
      std::string guid = access::newUuid();
      for (char& c : guid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      constants.loginDialogGuid = guid;
    }
  };
  context->openFile = [](const std::filesystem::path& path) { platform::open_file(path); };
  access::register_access_commands(host, *context);
  return context;
}

}  // namespace brivel::app
