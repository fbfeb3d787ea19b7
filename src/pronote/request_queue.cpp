#include "pronote/request_queue.hpp"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace brivel::pronote {

asio::awaitable<void> RequestQueue::acquire() {
  if (!busy_) {
    busy_ = true;
    co_return;
  }
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  waiters_.push_back(timer);
  std::error_code ec;
  // Woken by release() cancelling the timer; the queue stays busy and passes to us.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void RequestQueue::release() {
  if (waiters_.empty()) {
    busy_ = false;
    return;
  }
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  next->cancel();
}

asio::awaitable<nlohmann::json> RequestQueue::push(Job job) {
  co_await acquire();
  // Release on every way out, failure included, so a failed job never blocks the next one.
  struct Releaser {
    RequestQueue* queue;
    ~Releaser() { queue->release(); }
  } releaser{this};
  co_return co_await job();
}

}  // namespace brivel::pronote
