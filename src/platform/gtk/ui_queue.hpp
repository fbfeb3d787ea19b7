// Work handed to the GTK main loop from other threads, run in the order it was posted. One idle
// source drains the whole queue, so results and events reach the pages in sequence (separate idle
// sources of the same priority carry no such promise).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace brivel::platform::gtk {

class UiQueue : public std::enable_shared_from_this<UiQueue> {
 public:
  static std::shared_ptr<UiQueue> create() { return std::shared_ptr<UiQueue>(new UiQueue()); }

  // Safe from any thread. Tasks posted after close() are dropped.
  void post(std::function<void()> task);
  // Drops waiting tasks and refuses new ones (the loop is ending).
  void close();

 private:
  UiQueue() = default;
  static int drain(void* data);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace brivel::platform::gtk
