// The completion loop: the question, the recent history and the tool catalogue go to the
// assistant server; every tool the model asks for runs here, on the teacher's session, and its
// result goes back; the final answer is handed over piece by piece.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "access/session_registry.hpp"
#include "assistant/server_client.hpp"
#include "assistant/tools.hpp"

namespace brivel::assistant {

inline constexpr int kMaxToolSteps = 10;
inline constexpr std::size_t kMaxToolResultChars = 50'000;
inline constexpr std::size_t kHistoryWindow = 10;

// A question that ended in failure for a reason of its own (not the server's).
class ChatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Pronote session a question was asked on. A question never outlives it: once another
// profile is active, or none, the question is aborted.
struct SessionBinding {
  std::optional<std::string> key;
  std::shared_ptr<pronote::SessionHandle> session;

  static SessionBinding current(const access::SessionRegistry& registry);
  bool stillActive(const access::SessionRegistry& registry) const;
};

struct ChatCallbacks {
  // A progress text; empty clears it.
  std::function<void(const std::string&)> onStatus;
  // The next piece of the answer.
  std::function<void(const std::string&)> onToken;
  // Asked before a message is written to Pronote.
  ConfirmSend confirm;
};

struct ChatResult {
  std::string answer;
  // The tools run for it: [{name, arguments}].
  nlohmann::json calls = nlohmann::json::array();
};

// "two  words" -> "two", "  ", "words": runs of white space and runs of anything else.
std::vector<std::string> answerPieces(const std::string& answer);

// A tool result of more than kMaxToolResultChars characters becomes
// {truncated: true, partial: <its first kMaxToolResultChars characters>}.
std::string capToolResult(std::string result);

struct ChatDeps {
  ServerClient& server;
  ToolExecutor& tools;
  access::SessionRegistry& registry;
  // The system prompt for the current moment.
  std::function<std::string(bool vocal)> systemPrompt;
};

// Throws Aborted (the caller aborted, or the session changed), ApiError (the server) or another
// failure (no Pronote session, unusable tool arguments, too many tool rounds).
asio::awaitable<ChatResult> runCompletion(ChatDeps deps, std::string question,
                                          nlohmann::json history, bool vocal,
                                          ChatCallbacks callbacks, SessionBinding binding,
                                          std::shared_ptr<AbortSignal> abort);

}  // namespace brivel::assistant
