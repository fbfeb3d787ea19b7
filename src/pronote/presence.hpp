// Presence pings keep a signed-in session alive on the server. They go through the session's
// queue like any request; their failures are ignored.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <memory>

#include "pronote/session.hpp"

namespace brivel::pronote {

inline constexpr std::chrono::milliseconds kPresenceInterval{120000};

class PresenceTimer {
 public:
  explicit PresenceTimer(asio::any_io_executor executor) : timer(std::move(executor)) {}
  asio::steady_timer timer;
  bool stopped = false;
};

// Sends one presence request: "Navigation" to the presence tab from 2024.3.9, "Presence" before.
asio::awaitable<void> presence(SessionHandle& session);

// Clears any previous timer, then pings every `interval` on the session's executor until
// clearPresenceInterval or the end of the session.
void startPresenceInterval(const std::shared_ptr<SessionHandle>& session,
                           std::chrono::milliseconds interval = kPresenceInterval);
void clearPresenceInterval(SessionHandle& session);

}  // namespace brivel::pronote
