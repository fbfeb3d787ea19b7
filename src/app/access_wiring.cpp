#include "app/access_wiring.hpp"

#include "demo/embedded.hpp"

namespace brivel::app {

std::unique_ptr<access::AccessContext> wire_access(host::Host& host) {
  auto context = std::make_unique<access::AccessContext>(host);
  // The demonstration account's address names the demo instance built into the program: it is
  // started on first use, with login tokens that stay valid from one run to the next.
  context->nativeAuth->beforeSignIn = [&host](const std::string& address,
                                              pronote::ServiceConstants&) {
    if (int port = demo::embedded_demo_port(address))
      demo::ensure_embedded_demo(port, host.config.config_dir / "demo-tokens.key");
  };
  access::register_access_commands(host, *context);
  return context;
}

}  // namespace brivel::app
