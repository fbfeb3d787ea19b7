// The host's own commands, callable from the main window.
#include <asio/awaitable.hpp>

#include "app/program.hpp"
#include "net/raw_fetch_command.hpp"

namespace brivel::app {

void register_host_commands(host::Host& host) {
  host.commands.add({"host_info", {}, {std::string(host::kMainWindow)},
                     [](host::json args, host::CallContext ctx) -> asio::awaitable<host::json> {
                       co_return host_info();
                     }});
  net::register_raw_fetch(host.commands);
}

}  // namespace brivel::app
