/*
 * Collects tasks under a mutex and runs them in batches from a GLib idle source, with at most one
 * source waiting at a time.
 */
#include "platform/gtk/ui_queue.hpp"

#include <glib.h>

namespace brivel::platform::gtk {

void UiQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  if (scheduled_) return;
  scheduled_ = true;
  // The source owns a shared_ptr, so the queue stays alive until it has run.
  g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain,
                  new std::shared_ptr<UiQueue>(shared_from_this()),
                  [](gpointer data) { delete static_cast<std::shared_ptr<UiQueue>*>(data); });
}

void UiQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  tasks_.clear();
}

int UiQueue::drain(void* data) {
  auto& self = *static_cast<std::shared_ptr<UiQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    // Cleared before the batch runs, so a task that posts schedules another source.
    self->scheduled_ = false;
  }
  // Run without the lock, as tasks may call post() or close(); close() does not stop a batch
  // already taken.
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace brivel::platform::gtk
