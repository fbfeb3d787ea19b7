// The ENT sign-in, wired to the host and the access layer.
#pragma once

#include <memory>

#include "access/access_commands.hpp"
#include "host/host.hpp"
#include "signin/code_lockout.hpp"
#include "signin/ent_signin.hpp"

namespace brivel::app {

struct SignInLayer {
  SignInLayer(host::Host& host, access::AccessContext& access)
      : lockout(host.config.config_dir), signin(host, access, lockout) {}
  signin::CodeLockout lockout;
  signin::EntSignIn signin;
};

// Registers the sign-in commands; the result lives until the program ends, after the core stops.
std::unique_ptr<SignInLayer> wire_signin(host::Host& host, access::AccessContext& access);

}  // namespace brivel::app
