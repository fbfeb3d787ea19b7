// The host's own commands, callable from the main window.
#include <asio/awaitable.hpp>

#include "app/program.hpp"

namespace brivel::app {

void register_host_commands(host::Host& host) {
  host.commands.add({"host_info", {}, {std::string(host::kMainWindow)},
                     [](host::json args, host::CallContext ctx) -> asio::awaitable<host::json> {
                       co_return host_info();
                     }});
}

}  // namespace brivel::app
