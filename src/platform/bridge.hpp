// Pieces of the page <-> host bridge shared by every backend: which interface file answers a
// request path, the shape of a call coming from a page, the scripts that hand results and events
// to a page's dispatcher, and the interface-ready notice.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace brivel::platform {

using json = nlohmann::json;

// The interface file for a request path. "/" is the main page; a path with no file extension that
// names no file is a route of the single-page interface and also gets the main page. A query or
// fragment is ignored.
std::optional<host::Asset> find_asset(const host::Host& host, std::string_view path);

// A command call sent by a page: {"cmd": name, "args": {...}}; absent or null args mean {}.
struct PageCall {
  std::string command;
  json args;
};
// Throws std::invalid_argument with a message saying what is wrong with the call.
PageCall parse_call(const json& body);

// The program's own pages in a desktop window are served under this origin; only windows showing
// them receive events.
inline constexpr std::string_view kAppOrigin = "brivel://app";

// Scripts run in a page to settle call `id` or deliver an event through window.__brivel. They do
// nothing in a page without the dispatcher (for example a remote page that has not loaded it).
std::string resolve_script(std::uint64_t id, const json& value);
std::string reject_script(std::uint64_t id, const json& error);
// The event script also checks the page's own address, so a remote page that defines
// window.__brivel (or one that replaced a program page since the window was chosen) gets nothing.
std::string emit_script(const std::string& name, const json& payload);

// The event every window receives when a page of the program reports it has loaded.
inline constexpr std::string_view kWindowReadyEvent = "window-ready";

// A page of `window` has loaded: sends "window-ready" {window} and, the first time only, calls
// host.on_interface_ready.
void interface_ready(host::Host& host, std::string_view window, std::atomic<bool>& reported);

}  // namespace brivel::platform
