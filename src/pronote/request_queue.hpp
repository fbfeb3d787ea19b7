// One session's first-in-first-out queue of exchanges: Pronote numbers every request and answer,
// so a session's exchanges must never overlap. Jobs run one at a time in push order; a failed job
// settles with its failure and never blocks the jobs behind it. Single-threaded: use it from one
// executor (the core's), as all session state is.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>

namespace brivel::pronote {

class RequestQueue {
 public:
  using Job = std::function<asio::awaitable<nlohmann::json>()>;

  // Appends the job (when the returned awaitable starts) and settles with the job's own result or
  // failure once every earlier job has finished.
  asio::awaitable<nlohmann::json> push(Job job);

  bool busy() const { return busy_; }
  std::size_t waiting() const { return waiters_.size(); }

 private:
  asio::awaitable<void> acquire();
  void release();

  bool busy_ = false;
  // Each waiting job parks on its own timer; release() wakes the oldest by cancelling it.
  std::deque<std::shared_ptr<asio::steady_timer>> waiters_;
};

}  // namespace brivel::pronote
