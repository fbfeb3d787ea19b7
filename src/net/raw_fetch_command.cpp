#include "net/raw_fetch_command.hpp"

#include "net/raw_fetch.hpp"

namespace brivel::net {

using host::ArgType;
using host::CommandError;
using host::json;

namespace {

asio::awaitable<json> run_raw_fetch(json args, host::CallContext) {
  RawFetchRequest request;
  try {
    request = args.get<RawFetchRequest>();
  } catch (const std::exception&) {
    // The table checked the top-level types; only the shape of the header pairs is left.
    throw CommandError(json(
        "raw_fetch: invalid type for argument `headers`: expected a list of [name, value] texts"));
  }
  try {
    co_return json(co_await raw_fetch(std::move(request)));
  } catch (const FetchError& e) {
    // Host commands fail with the plain text.
    throw CommandError(json(e.what()));
  }
}

}  // namespace

void register_raw_fetch(host::CommandTable& table) {
  table.add({.name = "raw_fetch",
             .args = {{"url", ArgType::Text, true},
                      {"method", ArgType::Text, false},
                      {"headers", ArgType::Array, false},
                      {"body", ArgType::Text, false},
                      {"maxRedirections", ArgType::Uint32, false}},
             .windows = {std::string(host::kMainWindow)},
             .handler = run_raw_fetch});
}

}  // namespace brivel::net
