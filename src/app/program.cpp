/*
 * Carries the program from its arguments to its exit status. Options and configuration are settled
 * first, and the demo instance branches off before any layer is built. Otherwise the access,
 * assistant and sign-in layers register their commands on one Host, the core starts, and the
 * chosen backend supplies the status. With --exit-after-load, a watchdog thread runs beside the
 * backend.
 */
#include "app/program.hpp"
#include "app/access_wiring.hpp"
#include "assistant/assistant_commands.hpp"
#include "app/signin_wiring.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/config.hpp"
#include "host/log.hpp"
#include "platform/platform.hpp"

namespace brivel::app {
namespace {

// The same 20 s is written out in the watchdog's message and in the usage text; change them
// together.
constexpr auto kLoadDeadline = std::chrono::seconds(20);

// --exit-after-load: the backend exits 0 when the interface reports ready; this watchdog ends the
// process with status 2 when that has not happened in time.
class LoadWatchdog {
 public:
  explicit LoadWatchdog(host::Host& host) {
    host.on_interface_ready = [this] {
      std::lock_guard lock(mutex_);
      ready_ = true;
      cv_.notify_all();
    };
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // The predicate also covers a report that came before the wait began. The result is false
      // only when the deadline passes with neither flag set.
      if (cv_.wait_for(lock, kLoadDeadline, [this] { return ready_ || stopping_; })) return;
      std::fputs("brivel: the interface did not report it had loaded within 20 s\n", stderr);
      std::fflush(stderr);
      // Ends the process from this thread without running destructors, so the main thread need not
      // cooperate.
      std::_Exit(2);
    });
  }
  // The lock is released before the join: the thread needs the mutex to leave its wait, so joining
  // while holding it would deadlock.
  ~LoadWatchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Returns 1 so that callers can report and leave in one statement; 2 is the watchdog's status.
int fail(const std::string& message) {
  std::cerr << "brivel: " << message << "\n";
  return 1;
}

}  // namespace

host::json host_info() {
  return {{"productName", host::kProductName},
          {"version", host::kVersion},
#if defined(_WIN32)
          {"platform", "windows"}
#elif defined(__APPLE__)
          {"platform", "macos"}
#else
          {"platform", "linux"}
#endif
  };
}

int run(const std::vector<std::string_view>& args, std::span<const host::EmbeddedFile> files) {
  Options options;
  try {
    options = parse_options(args);
  } catch (const OptionsError& e) {
    return fail(std::string(e.what()) + " (see brivel --help)");
  }
  // Help and version are answered before the configuration is read, so they work even when it is
  // faulty. With both options, only the help is printed.
  if (options.help) {
    std::cout << usage();
    return 0;
  }
  if (options.version) {
    std::cout << "brivel " << host::kVersion << "\n";
    return 0;
  }
  host::set_log_level(options.log_level);

  host::Host host;
  try {
    host.config = host::load_config();
  } catch (const host::ConfigError& e) {
    return fail(e.what());
  }
  // Comes before the demo branch, so the demo instance runs under the school's time zone too.
  if (auto error = apply_school_clock(host.config.settings)) return fail(*error);
  if (options.demo_instance) return run_demo_instance(options, host.config);
  for (const auto& file : host.config.loaded_from) {
    host::log_info("[Host] configuration read from " + file.string());
  }
  host.assets =
      host::make_asset_lookup(files, host::content_security_policy(host.config.settings));
  register_host_commands(host);
  // Lives until the function returns, after the core has stopped.
  auto access_layer = wire_access(host);
  // Refers to the access layer, so it is declared after it and destroyed before it.
  assistant::AssistantContext assistant_layer(
      host, *access_layer, assistant::ServerSettings::from(host.config.settings),
      assistant::SchoolClock{});
  assistant::register_assistant_commands(host, assistant_layer);
  auto signin_layer = wire_signin(host, *access_layer);
  host.core.start();
  access::start_access(host, *access_layer);

  // Built only on request, and in place, because its mutex cannot be moved. Its 20 s start here,
  // before the backend is entered.
  std::optional<LoadWatchdog> watchdog;
  if (options.exit_after_load) watchdog.emplace(host);

  signin::EntSignIn& signin = signin_layer->signin;
  platform::RunOptions run_options{
      .exit_after_load = options.exit_after_load,
      .port = options.port.value_or(0),
      .signin_events = &signin,
      .signin_window_ready = [&signin](std::shared_ptr<host::SignInWindow> window) {
        signin.setWindow(std::move(window));
      }};
  // The tests of the real window name a script file to run in it (see RunOptions).
  if (const char* probe = std::getenv("BRIVEL_WINDOW_PROBE"); probe && *probe) {
    std::ifstream in(probe, std::ios::binary);
    if (!in) return fail("BRIVEL_WINDOW_PROBE: cannot read " + std::string(probe));
    std::stringstream text;
    text << in.rdbuf();
    run_options.window_probe = text.str();
  }
  int status =
      options.serve ? platform::run_serve(host, run_options) : platform::run_gtk(host, run_options);
  // Stopped before the core: if the backend returned after 19 s, a slow shutdown could otherwise
  // pass the deadline and turn the status into 2.
  watchdog.reset();
  host.core.stop();
  return status;
}

}  // namespace brivel::app
