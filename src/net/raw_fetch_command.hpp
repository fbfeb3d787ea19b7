// The host command `raw_fetch`, callable from the main window only.
#pragma once

#include "host/host.hpp"

namespace brivel::net {

void register_raw_fetch(brivel::host::CommandTable& table);

}  // namespace brivel::net
