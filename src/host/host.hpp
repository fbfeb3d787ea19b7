// The host seam between the platform backends (GTK window, loopback serve transport) and the
// program's core: the command table, the event bus, the core executor and the embedded files.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/config.hpp"

namespace brivel::host {

using json = nlohmann::json;

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSignInWindow = "cas-login";

// Who is calling: the label of the window the message came from.
struct CallContext {
  std::string window;
};

// A failed command. Host commands fail with a plain text; domain commands fail with an object
// {name, message, details?, status?}. `error` is exactly what the caller receives.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(json error);
  const json& error() const { return error_; }

 private:
  json error_;
};

enum class ArgType { Text, Boolean, Uint32, Integer, Number, Array, Object, Any };

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::Any;
  bool required = true;
};

using CommandHandler = std::function<asio::awaitable<json>(json args, CallContext ctx)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  // Window labels allowed to call the command.
  std::vector<std::string> windows{std::string(kMainWindow)};
  CommandHandler handler;
};

// Name -> command, with the calling rules applied before a handler runs: unknown command, missing
// required argument, wrong type or a refused window fail with a text naming command and argument;
// absent and null both mean "not given"; extra keys are ignored.
class CommandTable {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  // Runs on the core executor; throws CommandError.
  asio::awaitable<json> call(std::string name, json args, CallContext ctx) const;
  // The calling rules alone: returns the arguments without null members, or throws CommandError.
  static json check(const CommandSpec& spec, json args, const CallContext& ctx);

 private:
  std::vector<CommandSpec> commands_;
};

// Events go to every listener (one per window or transport), in the order they were emitted.
// Names may hold letters, digits and '-', '/', ':', '_' only; emit() throws std::invalid_argument
// otherwise. Safe to call from any thread.
class EventBus {
 public:
  using Listener = std::function<void(const std::string& name, const json& payload)>;
  int subscribe(Listener listener);
  void unsubscribe(int id);
  void emit(const std::string& name, const json& payload);
  static bool valid_name(std::string_view name);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_ = make_impl();
  static std::shared_ptr<Impl> make_impl();
};

// The single thread on which all domain logic runs as coroutines.
class Core {
 public:
  Core();
  ~Core();
  asio::io_context& context() { return io_; }
  // A small pool for blocking work (file writes, key derivation); see host/blocking.hpp.
  asio::thread_pool& workers() { return workers_; }
  void start();
  void stop();
  // Runs a command on the core thread; `done(ok, value)` is called on the core thread with the
  // result or with the failure value (a text or an error object).
  void invoke(const CommandTable& table, std::string window, std::string command, json args,
              std::function<void(bool ok, json value)> done);

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::thread thread_;
  asio::thread_pool workers_{2};
};

// One embedded interface file, decompressed.
struct Asset {
  std::string media_type;
  std::string body;
  // Extra response headers (the content security policy on HTML pages).
  std::vector<std::pair<std::string, std::string>> headers;
};

// Everything a platform backend needs from the program.
struct Host {
  Config config;
  CommandTable commands;
  EventBus events;
  Core core;
  // Looks an interface file up by path ("/index.html", "/assets/..."); none when unknown.
  std::function<std::optional<Asset>(std::string_view path)> assets;
  // Called once when the interface reports it has loaded (used by --exit-after-load).
  std::function<void()> on_interface_ready;
};

}  // namespace brivel::host
