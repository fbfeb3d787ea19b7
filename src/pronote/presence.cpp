/*
 * Pings the server at a fixed interval through a detached coroutine that shares a PresenceTimer
 * with the session. The loop holds the session only weakly, so it does not keep it alive between
 * pings; clearing, which the session's destructor also does, ends the loop.
 */
#include "pronote/presence.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace brivel::pronote {

namespace {

asio::awaitable<void> presenceLoop(std::weak_ptr<SessionHandle> weak,
                                   std::shared_ptr<PresenceTimer> timer,
                                   std::chrono::milliseconds interval) {
  while (true) {
    timer->timer.expires_after(interval);
    std::error_code ec;
    co_await timer->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // The flag decides, not ec: a wait that had already expired when cancel() ran completes
    // without an error, and the loop would otherwise ping once more.
    if (timer->stopped) co_return;
    auto session = weak.lock();
    if (!session) co_return;
    try {
      co_await presence(*session);
    } catch (const std::exception&) {
      // A missed ping is not worth reporting: the next one may get through, and a dead session
      // shows itself on the next real request.
    }
  }
}

}  // namespace

asio::awaitable<void> presence(SessionHandle& session) {
  const int tab = tabNumber(TabLocation::Presence);
  json payload = json::object();
  if (session.instance.version >= Version{2024, 3, 9}) {
    payload["Signature"]["onglet"] = tab;
    payload["data"]["onglet"] = tab;
    payload["data"]["ongletPrec"] = tab;
    co_await send(session, "Navigation", std::move(payload));
  } else {
    payload["_Signature_"]["onglet"] = tab;
    co_await send(session, "Presence", std::move(payload));
  }
}

void startPresenceInterval(const std::shared_ptr<SessionHandle>& session,
                           std::chrono::milliseconds interval) {
  // The old loop keeps its own stopped timer object, so starting again cannot revive it or leave
  // two loops pinging.
  clearPresenceInterval(*session);
  auto timer = std::make_shared<PresenceTimer>(session->executor);
  session->presence = timer;
  asio::co_spawn(session->executor, presenceLoop(session, timer, interval), asio::detached);
}

void clearPresenceInterval(SessionHandle& session) {
  if (!session.presence) return;
  session.presence->stopped = true;
  session.presence->timer.cancel();
  session.presence.reset();
}

}  // namespace brivel::pronote
