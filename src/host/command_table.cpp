/*
 * Registers commands by unique name and runs them for a calling window. A call finds the
 * specification, checks window and arguments against it, and only then awaits the handler with the
 * cleaned arguments. Refusals are thrown as CommandError carrying a JSON text.
 */
#include <algorithm>
#include <cstdint>

#include "host/host.hpp"

namespace brivel::host {
namespace {

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "a text";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Uint32:
      return "an unsigned 32-bit integer";
    case ArgType::Integer:
      return "an integer";
    case ArgType::Number:
      return "a number";
    case ArgType::Array:
      return "a list";
    case ArgType::Object:
      return "an object";
    case ArgType::Any:
      return "a value";
  }
  return "a value";
}

bool has_type(const json& v, ArgType type) {
  switch (type) {
    case ArgType::Text:
      return v.is_string();
    case ArgType::Boolean:
      return v.is_boolean();
    // The JSON library keeps signed and unsigned integers apart, so both are range-checked:
    // 4294967295 passes, 4294967296 and -1 do not. A value such as 1.0 is a floating-point number
    // and is refused.
    case ArgType::Uint32:
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= UINT32_MAX;
      if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        return n >= 0 && n <= static_cast<std::int64_t>(UINT32_MAX);
      }
      return false;
    case ArgType::Integer:
      return v.is_number_integer();
    case ArgType::Number:
      return v.is_number();
    case ArgType::Array:
      return v.is_array();
    case ArgType::Object:
      return v.is_object();
    case ArgType::Any:
      return true;
  }
  return false;
}

[[noreturn]] void refuse(std::string text) { throw CommandError(json(std::move(text))); }

}  // namespace

// The message comes from a text error itself, else from its "message" text, else from the
// serialized JSON. The base class is initialised first, so error is still intact when read and is
// moved only afterwards.
CommandError::CommandError(json error)
    : std::runtime_error(error.is_string()                                 ? error.get<std::string>()
                         : error.is_object() && error.contains("message") &&
                                 error["message"].is_string()
                             ? error["message"].get<std::string>()
                             : error.dump()),
      error_(std::move(error)) {}

void CommandTable::add(CommandSpec spec) {
  // A duplicate name is a programming mistake, hence logic_error rather than a refusal; the table
  // is left unchanged.
  if (find(spec.name)) throw std::logic_error("command registered twice: " + spec.name);
  commands_.push_back(std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = std::find_if(commands_.begin(), commands_.end(),
                         [&](const CommandSpec& c) { return c.name == name; });
  return it == commands_.end() ? nullptr : &*it;
}

// Checks the window before looking at the arguments, then returns the arguments without nulls.
// Members the specification does not declare are passed on to the handler.
json CommandTable::check(const CommandSpec& spec, json args, const CallContext& ctx) {
  const std::string& name = spec.name;
  if (std::find(spec.windows.begin(), spec.windows.end(), ctx.window) == spec.windows.end()) {
    refuse(name + ": not allowed from window `" + ctx.window + "`");
  }
  if (args.is_null()) args = json::object();
  if (!args.is_object()) refuse(name + ": arguments must be an object");
  // Absent and null mean the same; handlers only ever see given values.
  for (auto it = args.begin(); it != args.end();) {
    // Erasing returns the iterator to the next member, so the loop must not advance again. A
    // required argument given as null is therefore reported as missing below.
    it = it->is_null() ? args.erase(it) : std::next(it);
  }
  for (const ArgSpec& arg : spec.args) {
    auto it = args.find(arg.name);
    if (it == args.end()) {
      if (arg.required) refuse(name + ": missing required argument `" + arg.name + "`");
      continue;
    }
    if (!has_type(*it, arg.type)) {
      refuse(name + ": invalid type for argument `" + arg.name + "`: expected " +
             std::string(type_name(arg.type)) + ", got " + it->type_name());
    }
  }
  return args;
}

// Parameters are taken by value so that they live in the coroutine frame across suspension.
// Refusals reach the caller when the call is awaited, and the table must outlive it because spec
// points into it.
asio::awaitable<json> CommandTable::call(std::string name, json args, CallContext ctx) const {
  const CommandSpec* spec = find(name);
  if (!spec) refuse("unknown command `" + name + "`");
  json checked = check(*spec, std::move(args), ctx);
  co_return co_await spec->handler(std::move(checked), std::move(ctx));
}

}  // namespace brivel::host
