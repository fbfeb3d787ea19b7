/*
 * Turns chat and transcription requests into HTTP calls for one of two server dialects and turns
 * the answers back into plain values. complete() and transcribe() follow the same path: check the
 * configuration, choose address, authentication and fields by dialect, await post(), map a non-2xx
 * status through failureOf(), then check the JSON shape before reading it. The address checks
 * decide whether a call is made at all. AbortSignal links a question to the waits it must release.
 */
#include "assistant/server_client.hpp"

#include <algorithm>
#include <cctype>

#include "access/auth_state.hpp"
#include "assistant/http_call.hpp"

namespace brivel::assistant {
namespace {

using json = nlohmann::json;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  // The cast matters because std::tolower is undefined for negative values, which non-ASCII bytes
  // become where char is signed.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The host of "scheme://[user@]host[:port]/..." in lower case, brackets kept off IPv6 literals.
std::string hostOf(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  // Cutting at the path, query or fragment comes first, so that an @ or a colon further on is not
  // taken for a user or port mark.
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with("[")) {
    // For "[::1]:8080" close is 4, so substr(1, 3) gives "::1".
    auto close = url.find(']');
    return close == std::string_view::npos ? std::string{} : lowerAscii(url.substr(1, close - 1));
  }
  return lowerAscii(url.substr(0, url.find(':')));
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  if (!host.starts_with("127.")) return false;
  // Digits and exactly three dots are required, so a DNS name that merely starts with "127." is
  // turned down at its first letter.
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return dots == 3;
}

// The server's own failure text: `error` as a text, or an OpenAI-style {error: {message}}.
ApiError failureOf(const PostReply& reply) {
  // Returned before the body is read, so the server's own wording for a 401 is never shown.
  if (reply.status == 401) return ApiError(401, kRefusedKeyText);
  std::string message = "Erreur " + std::to_string(reply.status);
  std::string details;
  // With exceptions off, an unparsable body gives a discarded value, which is not an object; an
  // HTML page sent with 502 thus ends as "Erreur 502".
  json body = json::parse(reply.body, nullptr, false);
  if (body.is_object()) {
    const json error = body.value("error", json());
    if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
      message = error.get<std::string>();
    } else if (error.is_object() && error.value("message", json()).is_string()) {
      message = error["message"].get<std::string>();
    }
    if (body.value("details", json()).is_string()) details = body["details"].get<std::string>();
  }
  return ApiError(reply.status, message, details);
}

json parseAnswer(const PostReply& reply) {
  json body = json::parse(reply.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw ApiError(reply.status, "Réponse invalide du service IA");
  return body;
}

}  // namespace

void AbortSignal::abort() {
  if (aborted_) return;
  aborted_ = true;
  // The flag is set and the map emptied before anything runs, so an action may call onAbort or
  // remove without disturbing this loop.
  auto actions = std::move(actions_);
  actions_.clear();
  for (auto& [id, action] : actions) action();
}

int AbortSignal::onAbort(std::function<void()> action) {
  if (aborted_) {
    action();
    // Stored ids start at 1, so passing -1 to remove does nothing.
    return -1;
  }
  actions_.emplace(++next_, std::move(action));
  return next_;
}

void throwIfAborted(const AbortSignal& signal) {
  if (signal.aborted()) throw Aborted();
}

// The time limits are not read from the host settings and keep their defaults. Trailing slashes go
// because the request paths are appended with a leading one.
ServerSettings ServerSettings::from(const host::Settings& s) {
  ServerSettings out;
  out.api = s.assistant_api;
  out.url = withoutTrailingSlash(s.assistant_url);
  out.key = s.assistant_key;
  out.model = s.assistant_model;
  out.sttUrl = withoutTrailingSlash(s.stt_url);
  out.sttModel = s.stt_model;
  return out;
}

bool acceptableAddress(std::string_view url) {
  const std::string lower = lowerAscii(url.substr(0, 8));
  const std::string host = hostOf(url);
  if (host.empty()) return false;
  if (lower.starts_with("https://")) return true;
  return lower.starts_with("http://") && isLoopbackHost(host);
}

std::string clipFileName(std::string_view mimeType) {
  // "Audio/WebM; codecs=opus" becomes "audio/webm" and yields "audio.webm", which is also the
  // answer for an unknown type.
  std::string type = lowerAscii(mimeType.substr(0, mimeType.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == ' '; }), type.end());
  struct Known {
    const char* type;
    const char* ext;
  };
  static constexpr Known kKnown[] = {
      {"audio/webm", "webm"}, {"audio/ogg", "ogg"},   {"audio/mp4", "mp4"},
      {"audio/x-m4a", "m4a"}, {"audio/m4a", "m4a"},   {"audio/mpeg", "mp3"},
      {"audio/wav", "wav"},   {"audio/x-wav", "wav"}, {"audio/wave", "wav"},
      {"audio/flac", "flac"}, {"video/webm", "webm"}, {"video/mp4", "mp4"},
  };
  for (const auto& k : kKnown)
    if (type == k.type) return std::string("audio.") + k.ext;
  return "audio.webm";
}

bool ServerClient::configured() const {
  if (!acceptableAddress(settings_.url)) return false;
  // An OpenAI-compatible server may run without a key, so the address suffices there; otherwise
  // the key is required.
  return settings_.api == "openai" || !settings_.key.empty();
}

// A separate speech address takes precedence, and if it is unacceptable there is no fallback to
// the main server.
bool ServerClient::canTranscribe() const {
  if (!settings_.sttUrl.empty()) return acceptableAddress(settings_.sttUrl);
  return settings_.api == "brivel" && configured();
}

asio::awaitable<Completion> ServerClient::complete(const json& messages, const json& tools,
                                                   std::shared_ptr<AbortSignal> abort) {
  if (!configured()) throw ApiError(0, "Le service IA n'est pas configuré.");
  const bool openai = settings_.api == "openai";
  PostRequest request;
  json body = {{"messages", messages}, {"tools", tools}, {"tool_choice", "auto"}};
  if (openai) {
    request.url = settings_.url + "/v1/chat/completions";
    body["model"] = settings_.model;
    if (!settings_.key.empty())
      request.headers.emplace_back("Authorization", "Bearer " + settings_.key);
  } else {
    request.url = settings_.url + "/api/chat/completion";
    request.headers.emplace_back("X-Api-Key", settings_.key);
  }
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  request.connectTimeout = settings_.connectTimeout;
  request.totalTimeout = settings_.answerTimeout;

  PostReply reply = co_await post(std::move(request), abort);
  // Redirects are not followed, so a 3xx status counts as a failure too.
  if (reply.status < 200 || reply.status > 299) throw failureOf(reply);
  json answer = parseAnswer(reply);
  const json choices = answer.value("choices", json());
  // The order of the tests matters: choices[0] may be read only after the array is known to be
  // non-empty, and value() throws on anything but an object.
  if (!choices.is_array() || choices.empty() || !choices[0].is_object() ||
      !choices[0].value("message", json()).is_object())
    throw ApiError(reply.status, "Réponse invalide du service IA");
  Completion out;
  out.message = choices[0]["message"];
  if (choices[0].value("finish_reason", json()).is_string())
    out.finishReason = choices[0]["finish_reason"].get<std::string>();
  const json calls = out.message.value("tool_calls", json());
  const bool hasCalls = calls.is_array() && !calls.empty();
  // An OpenAI-compatible server may end a tool request with "stop": its calls still count.
  out.wantsTools = hasCalls && (openai || out.finishReason == "tool_calls");
  co_return out;
}

asio::awaitable<std::string> ServerClient::transcribe(std::string audio, std::string mimeType,
                                                      std::shared_ptr<AbortSignal> abort) {
  if (!canTranscribe()) throw ApiError(0, "La transcription n'est pas configurée.");
  PostRequest request;
  // The media type is sent with its parameters; just the file name is derived from the shortened
  // form.
  FormFile file{"audio", clipFileName(mimeType), mimeType.empty() ? "audio/webm" : mimeType,
                std::move(audio)};
  if (!settings_.sttUrl.empty()) {
    request.url = settings_.sttUrl + "/v1/audio/transcriptions";
    file.field = "file";
    if (!settings_.sttModel.empty()) request.formFields.emplace_back("model", settings_.sttModel);
    if (!settings_.key.empty())
      request.headers.emplace_back("Authorization", "Bearer " + settings_.key);
  } else {
    request.url = settings_.url + "/api/vocal/stt";
    request.headers.emplace_back("X-Api-Key", settings_.key);
    request.headers.emplace_back("Authorization", std::string("Bearer ") + access::kNativeSessionMarker);
  }
  request.formFile = std::move(file);
  request.connectTimeout = settings_.connectTimeout;
  request.totalTimeout = settings_.transcriptionTimeout;

  PostReply reply = co_await post(std::move(request), abort);
  if (reply.status < 200 || reply.status > 299) throw failureOf(reply);
  json answer = parseAnswer(reply);
  // An empty transcript passes; a missing or non-text field is an error.
  if (!answer.value("text", json()).is_string())
    throw ApiError(reply.status, "Réponse invalide du service de transcription");
  co_return answer["text"].get<std::string>();
}

}  // namespace brivel::assistant
