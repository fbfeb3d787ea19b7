// The assistant on the bridge. The interface asks and listens; the key, the server and the
// teacher's data stay in the core.
//   chat_complete {requestId, question, history, vocal?} -> {answer, html, calls}
//     events "chat-status" {requestId, text}, "chat-token" {requestId, text, html},
//     "chat-confirm" {requestId, subject, content} (answered by chat_confirm)
//   chat_abort {requestId?}      every running question when no id is given
//   chat_confirm {requestId, accept}
//   render_markdown {text} -> {html}
//   transcribe_audio {audio (Base64), mimeType} -> {text}
//   assistant_info -> {configured, api, transcription}
#pragma once

#include <asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "access/access_commands.hpp"
#include "assistant/conversation.hpp"
#include "assistant/server_client.hpp"
#include "assistant/tools.hpp"
#include "host/host.hpp"

namespace brivel::assistant {

inline constexpr std::size_t kMaxAudioBytes = 8 * 1024 * 1024;

struct AssistantContext {
  AssistantContext(host::Host& host, access::AccessContext& access, ServerSettings server,
                   SchoolClock clock);

  // Aborts every running question whose Pronote session is no longer the active one.
  void sessionChanged();
  // The key never crosses the bridge, even when a server echoes it back.
  nlohmann::json redact(nlohmann::json value) const;

  struct Running {
    std::shared_ptr<AbortSignal> abort;
    SessionBinding binding;
    // The pending confirmation of a message, if any.
    std::shared_ptr<asio::steady_timer> confirmTimer;
    std::optional<bool> confirmAnswer;
  };

  host::Host& host;
  access::AccessContext& access;
  ServerClient server;
  SchoolClock clock;
  ToolExecutor tools;
  std::chrono::milliseconds confirmTimeout{60'000};
  std::map<std::string, Running> running;
};

// Registers the commands; wraps the authentication state's change notice so that a profile
// switch or a sign-out aborts running questions. Call after the access commands are registered.
void register_assistant_commands(host::Host& host, AssistantContext& ctx);

}  // namespace brivel::assistant
