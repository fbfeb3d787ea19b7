/*
 * Runs one io_context on a dedicated thread and executes commands there as coroutines. start()
 * sets up the loop, and invoke() only queues a call, so its result or exception comes back later
 * through the callback. stop() ends the loop and joins the thread, after which start() may run
 * again.
 */
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include <exception>

#include "host/host.hpp"
#include "host/log.hpp"

namespace brivel::host {

Core::Core() = default;

Core::~Core() {
  stop();
  workers_.join();
}

void Core::start() {
  if (thread_.joinable()) return;
  io_.restart();
  // Without the guard, run() would return as soon as no work was queued.
  guard_.emplace(io_.get_executor());
  thread_ = std::thread([this] {
    // A handler that throws must not end the core thread: log and keep serving.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        log_error(std::string("[Core] unhandled failure: ") + e.what());
      }
    }
  });
}

// Must be called from another thread: the core thread cannot join itself.
void Core::stop() {
  guard_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void Core::invoke(const CommandTable& table, std::string window, std::string command, json args,
                  std::function<void(bool ok, json value)> done) {
  // The call's frame is created here but only starts on the core thread.
  asio::co_spawn(io_, table.call(std::move(command), std::move(args), CallContext{std::move(window)}),
                 [done = std::move(done)](std::exception_ptr failure, json value) {
                   if (!failure) {
                     done(true, std::move(value));
                     return;
                   }
                   // CommandError comes first because it is also a std::exception; the next
                   // handler would reduce its JSON value to plain text.
                   try {
                     std::rethrow_exception(failure);
                   } catch (const CommandError& e) {
                     done(false, e.error());
                   } catch (const std::exception& e) {
                     done(false, json(e.what()));
                   } catch (...) {
                     done(false, json("unknown failure"));
                   }
                 });
}

}  // namespace brivel::host
