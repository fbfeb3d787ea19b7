// The access layer in the program: profiles, sessions, sign-in and teacher data on the bridge.
#pragma once

#include <memory>

#include "access/access_commands.hpp"
#include "host/host.hpp"

namespace brivel::app {

// Builds the access layer over the host's configuration and registers its commands. Call before
// the core starts; then call access::start_access once it runs, so that stored profiles
// reconnect before the interface asks. Keep the result alive until the core has stopped.
std::unique_ptr<access::AccessContext> wire_access(host::Host& host);

}  // namespace brivel::app
