// Running blocking work (file writes, key derivation) off the core thread: the coroutine waits,
// the work runs on the core's worker pool, and the coroutine resumes on its own executor.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace brivel::host {

template <class F>
auto run_blocking(asio::thread_pool& pool, F work) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  // co_spawn's completion goes back to the awaiting coroutine's executor, and an exception thrown
  // by the work is rethrown there.
  co_return co_await asio::co_spawn(
      pool, [work = std::move(work)]() mutable -> asio::awaitable<R> {
        if constexpr (std::is_void_v<R>) {
          work();
          co_return;
        } else {
          co_return work();
        }
      },
      asio::use_awaitable);
}

}  // namespace brivel::host
