// The assistant server as the core calls it: chat completions and transcription over libcurl.
// The access key and the server's address stay here; redirects are never followed (the key must
// not be forwarded to another host), every call has connect and answer time limits and can be
// aborted. Two dialects: the Brivel assistant server and any OpenAI-compatible server.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/config.hpp"

namespace brivel::assistant {

// A failed call to the assistant server; what() is the French text the teacher is shown.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message, std::string details = {})
      : std::runtime_error(message), status(status), details(std::move(details)) {}
  int status;  // 0 when no HTTP answer came back
  std::string details;
};

// The request was aborted by its caller; nothing is reported for it.
class Aborted : public std::runtime_error {
 public:
  Aborted() : std::runtime_error("Requête interrompue") {}
};

// The abort mark of one question, shared by everything that waits on its behalf. Used on the
// core thread only.
class AbortSignal {
 public:
  bool aborted() const { return aborted_; }
  // Marks the question aborted and runs every registered action once.
  void abort();
  // `action` runs at the abort (at once if it already happened); the id removes it.
  int onAbort(std::function<void()> action);
  void remove(int id) { actions_.erase(id); }

 private:
  bool aborted_ = false;
  int next_ = 0;
  std::map<int, std::function<void()>> actions_;
};

// Throws Aborted when the signal is set.
void throwIfAborted(const AbortSignal& signal);

// The 401 wording: a refused assistant key, never a Pronote sign-out.
inline constexpr const char* kRefusedKeyText =
    "Le service IA est indisponible (erreur d'authentification). Vérifiez votre connexion réseau "
    "ou contactez l'administrateur.";

struct ServerSettings {
  std::string api = "brivel";  // "brivel" or "openai"
  std::string url;
  std::string key;
  std::string model;
  std::string sttUrl;
  std::string sttModel;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds answerTimeout{90'000};
  std::chrono::milliseconds transcriptionTimeout{60'000};

  static ServerSettings from(const host::Settings& settings);
};

// An address the key may be sent to: https, or plain http to a loopback host.
bool acceptableAddress(std::string_view url);

// The first choice of a completion answer.
struct Completion {
  nlohmann::json message;
  std::string finishReason;
  // The message asks for tool runs (per the server's dialect).
  bool wantsTools = false;
};

// The file name an uploaded clip is given, from its media type ("audio/mp4" -> "audio.mp4").
std::string clipFileName(std::string_view mimeType);

class ServerClient {
 public:
  explicit ServerClient(ServerSettings settings) : settings_(std::move(settings)) {}

  bool configured() const;
  bool canTranscribe() const;
  const ServerSettings& settings() const { return settings_; }

  // One completion request. Throws ApiError or Aborted.
  asio::awaitable<Completion> complete(const nlohmann::json& messages, const nlohmann::json& tools,
                                       std::shared_ptr<AbortSignal> abort);
  // The transcript of a recorded clip. Throws ApiError or Aborted.
  asio::awaitable<std::string> transcribe(std::string audio, std::string mimeType,
                                          std::shared_ptr<AbortSignal> abort);

 private:
  ServerSettings settings_;
};

}  // namespace brivel::assistant
