/*
 * Carries one question from the chat history to a finished answer. The growing message list is
 * sent whole at each step; while the reply asks for tools, their results are appended and the
 * server is asked again. A reply without tool calls is handed out in paced pieces. Checkpoints
 * around the waits end the run by exception once it is aborted or the session it was asked on is
 * no longer active.
 */
#include "assistant/conversation.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace brivel::assistant {
namespace {

using json = nlohmann::json;

// Whitespace runs are pieces too, so "a b c" makes five pieces and takes about 100 ms.
constexpr auto kPiecePacing = std::chrono::milliseconds(20);

// Compares plain characters, so the bytes of accented UTF-8 letters count as text whatever the
// locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

json requestMessages(const std::string& system, const json& history, const std::string& question) {
  json messages = json::array({{{"role", "system"}, {"content", system}}});
  if (history.is_array()) {
    // The comparison keeps the unsigned subtraction from wrapping on a short history. The window
    // is cut before filtering, so entries skipped below still use up places.
    const std::size_t start = history.size() > kHistoryWindow ? history.size() - kHistoryWindow : 0;
    for (std::size_t i = start; i < history.size(); ++i) {
      const json& entry = history[i];
      if (!entry.is_object()) continue;
      // The type is tested first because value() with a text default throws on a role of another
      // type. Other roles are dropped, so the history cannot add system or tool messages.
      const std::string role = entry.value("role", json("")).is_string() ? entry.value("role", "") : "";
      if (role != "user" && role != "assistant") continue;
      const json content = entry.value("content", json(""));
      messages.push_back({{"role", role}, {"content", content.is_string() ? content : json("")}});
    }
  }
  messages.push_back({{"role", "user"}, {"content", question}});
  return messages;
}

// Accepts an object or the JSON text of one; null and blank text mean no arguments. Text such as
// "[1]" parses but is not an object, so it is refused like broken JSON.
json toolArguments(const std::string& name, const json& raw) {
  if (raw.is_object()) return raw;
  if (raw.is_null()) return json::object();
  if (raw.is_string()) {
    const auto& text = raw.get_ref<const std::string&>();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
  }
  throw ChatError("Arguments illisibles pour l'outil \"" + name + "\".");
}

// Waits `delay` unless the question is aborted first.
asio::awaitable<void> pause(std::chrono::milliseconds delay, AbortSignal& abort) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, delay);
  // An abort only cuts the wait short: pause still returns normally, and raising the abort is left
  // to the caller's next checkpoint.
  const int id = abort.onAbort([timer] { timer->cancel(); });
  std::error_code ec;
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  abort.remove(id);
}

}  // namespace

SessionBinding SessionBinding::current(const access::SessionRegistry& registry) {
  SessionBinding b;
  b.key = registry.activeKey();
  // Having no live session is a valid state: session stays unset, and a question asked that way
  // remains active while neither the session nor the key changes.
  try {
    b.session = registry.getActiveSession();
  } catch (const access::RegistryError&) {
  }
  return b;
}

bool SessionBinding::stillActive(const access::SessionRegistry& registry) const {
  return SessionBinding::current(registry).session == session &&
         registry.activeKey() == key;
}

// Splits into alternating runs of text and whitespace, so "à  tous" gives "à", "  " and "tous".
// Joined again, the pieces are exactly the answer; an empty answer gives none.
std::vector<std::string> answerPieces(const std::string& answer) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < answer.size();) {
    const bool space = isSpace(answer[i]);
    std::size_t j = i;
    while (j < answer.size() && isSpace(answer[j]) == space) ++j;
    pieces.push_back(answer.substr(i, j - i));
    i = j;
  }
  return pieces;
}

std::string capToolResult(std::string result) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    // Skips UTF-8 continuation bytes so that characters are counted: "é" is C3 A9, and only C3
    // counts. The cut therefore falls between characters, which matters because dump() throws on
    // broken UTF-8.
    if ((static_cast<unsigned char>(result[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxToolResultChars) {
      return json{{"truncated", true}, {"partial", result.substr(0, i)}}.dump();
    }
    ++chars;
  }
  return result;
}

asio::awaitable<ChatResult> runCompletion(ChatDeps deps, std::string question, json history,
                                          bool vocal, ChatCallbacks callbacks,
                                          SessionBinding binding,
                                          std::shared_ptr<AbortSignal> abort) {
  // Every step first checks that the question may go on: not aborted, and the teacher still on
  // the session it was asked on (a later tool must never read another account).
  auto checkpoint = [&] {
    // A change of session is turned into an abort, so work waiting on the same signal stops as
    // well.
    if (!abort->aborted() && !binding.stillActive(deps.registry)) abort->abort();
    throwIfAborted(*abort);
  };
  auto status = [&](const std::string& text) {
    if (callbacks.onStatus) callbacks.onStatus(text);
  };

  json messages = requestMessages(deps.systemPrompt(vocal), history, question);
  ChatResult result;
  status("Réflexion en cours...");
  for (int step = 0; step < kMaxToolSteps; ++step) {
    checkpoint();
    Completion completion =
        co_await deps.server.complete(messages, toolCatalogue(), abort);
    checkpoint();
    // The reply goes in before its tool results, which refer back to its calls by tool_call_id.
    messages.push_back(completion.message);
    if (completion.wantsTools) {
      for (const json& call : completion.message["tool_calls"]) {
        checkpoint();
        // A malformed call yields an empty name and empty arguments here, leaving executeTool to
        // deal with it.
        const json function = call.is_object() ? call.value("function", json::object()) : json();
        const std::string name =
            function.is_object() && function.value("name", json()).is_string() ? function["name"].get<std::string>() : "";
        const json args = toolArguments(name, function.is_object() ? function.value("arguments", json()) : json());
        status(toolStatusText(name));
        result.calls.push_back({{"name", name}, {"arguments", args}});
        // Tools run one after another, so a question has at most one confirmation pending; its
        // entry in ctx.running has room for just one.
        std::string content = co_await deps.tools.executeTool(name, args, callbacks.confirm);
        // A result read after the teacher changed account never leaves the machine.
        checkpoint();
        messages.push_back({{"role", "tool"},
                            {"name", name},
                            {"content", capToolResult(std::move(content))},
                            {"tool_call_id", call.is_object() ? call.value("id", json("")) : json("")}});
      }
      continue;
    }
    const json content = completion.message.value("content", json());
    result.answer = content.is_string() ? content.get<std::string>() : "";
    status("");
    for (const auto& piece : answerPieces(result.answer)) {
      checkpoint();
      if (callbacks.onToken) callbacks.onToken(piece);
      // An abort during a pause stops the next piece at its checkpoint. After the last piece there
      // is no further check, and the complete answer is returned.
      co_await pause(kPiecePacing, *abort);
    }
    co_return result;
  }
  // Reached when every permitted step asked for tools. The final answer needs a step of its own,
  // so the last tool round that can still be answered is the one before the limit.
  throw ChatError("Trop d'appels d'outils successifs. Reformulez votre demande.");
}

}  // namespace brivel::assistant
