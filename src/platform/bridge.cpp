/*
 * Turns page requests into assets or checked calls, and host results and events into JavaScript
 * text for the page. The three script builders share dispatch(), which puts values in through
 * js_value() so that data cannot break out of its literal. Nothing here runs a script; the caller
 * evaluates the returned text.
 */
#include "platform/bridge.hpp"

#include <stdexcept>

namespace brivel::platform {

namespace {

constexpr std::string_view kMainPage = "/index.html";

// JSON text that is also a safe JavaScript expression: ASCII only, so no raw line or paragraph
// separators reach the script parser.
std::string js_value(const json& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default would throw.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string dispatch(std::string_view method, std::string_view first_arg, const json& value,
                     std::string_view condition = "") {
  std::string script(condition);
  // For call 7 and the value "ok", resolve_script yields: window.__brivel &&
  // window.__brivel.resolve(7,"ok");
  script += "window.__brivel && window.__brivel.";
  script += method;
  script += '(';
  script += first_arg;
  script += ',';
  script += js_value(value);
  script += ");";
  return script;
}

}  // namespace

std::optional<host::Asset> find_asset(const host::Host& host, std::string_view path) {
  if (!host.assets) return std::nullopt;
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path.empty() || path == "/") path = kMainPage;
  if (auto asset = host.assets(path)) return asset;
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the leaf is the whole path.
  // "/classes/12" has no dot in its leaf and gets the main page; a missing "/app.js" gets none.
  auto leaf = path.substr(path.rfind('/') + 1);
  if (leaf.find('.') == std::string_view::npos) return host.assets(kMainPage);
  return std::nullopt;
}

PageCall parse_call(const json& body) {
  if (!body.is_object()) throw std::invalid_argument("the call must be a JSON object");
  auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    throw std::invalid_argument("the call has no command name (\"cmd\")");
  }
  PageCall call{cmd->get<std::string>(), json::object()};
  if (auto args = body.find("args"); args != body.end() && !args->is_null()) {
    if (!args->is_object())
      throw std::invalid_argument("the arguments (\"args\") must be an object");
    call.args = *args;
  }
  return call;
}

std::string resolve_script(std::uint64_t id, const json& value) {
  return dispatch("resolve", std::to_string(id), value);
}

std::string reject_script(std::uint64_t id, const json& error) {
  return dispatch("reject", std::to_string(id), error);
}

std::string emit_script(const std::string& name, const json& payload) {
  // location.href cannot be redefined by the page.
  const std::string condition =
      "location.href.startsWith(" + js_value(std::string(kAppOrigin) + "/") + ") && ";
  return dispatch("emit", js_value(name), payload, condition);
}

void interface_ready(host::Host& host, std::string_view window, std::atomic<bool>& reported) {
  host.events.emit(std::string(kWindowReadyEvent), json{{"window", std::string(window)}});
  // exchange() returns the old value, so just one caller sees false, even when pages load at the
  // same time.
  if (!reported.exchange(true) && host.on_interface_ready) host.on_interface_ready();
}

}  // namespace brivel::platform
