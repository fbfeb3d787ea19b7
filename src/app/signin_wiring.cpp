/*
 * Builds the sign-in layer on the heap, so its members keep their addresses when ownership passes
 * to the caller.
 */
#include "app/signin_wiring.hpp"

namespace brivel::app {

std::unique_ptr<SignInLayer> wire_signin(host::Host& host, access::AccessContext& access) {
  auto layer = std::make_unique<SignInLayer>(host, access);
  signin::register_signin_commands(host, layer->signin);
  return layer;
}

}  // namespace brivel::app
