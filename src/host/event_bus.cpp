#include <mutex>
#include <stdexcept>
#include <utility>

#include "host/host.hpp"

namespace brivel::host {

struct EventBus::Impl {
  // Held for a whole delivery so that every listener sees events in one order, even when several
  // threads emit at once. Recursive: a listener may emit in turn.
  std::recursive_mutex mutex;
  std::vector<std::pair<int, Listener>> listeners;
  int next_id = 1;
};

std::shared_ptr<EventBus::Impl> EventBus::make_impl() { return std::make_shared<Impl>(); }

int EventBus::subscribe(Listener listener) {
  std::lock_guard lock(impl_->mutex);
  int id = impl_->next_id++;
  impl_->listeners.emplace_back(id, std::move(listener));
  return id;
}

void EventBus::unsubscribe(int id) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->listeners, [id](const auto& entry) { return entry.first == id; });
}

void EventBus::emit(const std::string& name, const json& payload) {
  if (!valid_name(name)) throw std::invalid_argument("invalid event name `" + name + "`");
  std::lock_guard lock(impl_->mutex);
  // A copy, so that a listener may unsubscribe (itself or another) while being called.
  auto listeners = impl_->listeners;
  for (const auto& [id, listener] : listeners) listener(name, payload);
}

bool EventBus::valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace brivel::host
