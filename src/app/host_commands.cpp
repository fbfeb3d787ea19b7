// The host's own commands, callable from the main window.
#include <asio/awaitable.hpp>

#include "app/program.hpp"
#include "net/raw_fetch_command.hpp"
#include "platform/external.hpp"

namespace brivel::app {

void register_host_commands(host::Host& host) {
  host.commands.add({"host_info", {}, {std::string(host::kMainWindow)},
                     [](host::json args, host::CallContext ctx) -> asio::awaitable<host::json> {
                       co_return host_info();
                     }});
  // Links of the program's pages open in the system's browser or mail program, never in the
  // window itself.
  host.commands.add({"open_external",
                     {{"url", host::ArgType::Text}},
                     {std::string(host::kMainWindow)},
                     [](host::json args, host::CallContext ctx) -> asio::awaitable<host::json> {
                       // Refuses anything but http, https and mailto addresses.
                       platform::open_external(args["url"].get<std::string>());
                       co_return nullptr;
                     }});
  host.commands.add({"school_now", {}, {std::string(host::kMainWindow)},
                     [](host::json args, host::CallContext ctx) -> asio::awaitable<host::json> {
                       co_return school_now();
                     }});
  net::register_raw_fetch(host.commands);
}

}  // namespace brivel::app
