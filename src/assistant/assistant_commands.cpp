/*
 * Connects the interface's assistant commands to the conversation, the server and the teacher's
 * session. A question or transcription files an entry in ctx.running while it works and erases it
 * when it ends; chat_abort, chat_confirm and sessionChanged act on it through that map. Failures
 * become JSON objects with a name and a message, and the key is masked in them as it is in chat
 * events and answers.
 */
#include "assistant/assistant_commands.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "access/auth_state.hpp"
#include "access/secret_box.hpp"
#include "assistant/markdown.hpp"
#include "assistant/system_prompt.hpp"

namespace brivel::assistant {
namespace {

using json = nlohmann::json;
using host::ArgSpec;
using host::ArgType;

// "  ab " has its first and last kept characters at 2 and 3, so two are copied. Blank text returns
// early, which guarantees that the second search finds something.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// A missing or non-string argument reads as empty text, so callers need not tell the cases apart.
std::string textOf(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rethrows to sort the failure by type. ApiError comes first because it carries a status and
// details that the general case would drop; an empty message gets a general text.
json failureObject(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    json out = {{"name", "ApiError"}, {"message", e.what()}, {"status", e.status}};
    if (!e.details.empty()) out["details"] = e.details;
    return out;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return {{"name", "Error"}, {"message", message.empty() ? "Erreur de connexion" : message}};
  } catch (...) {
    return {{"name", "Error"}, {"message", "Erreur de connexion"}};
  }
}

// Replaces every occurrence of `secret` in the texts of `value`.
void redactIn(json& value, const std::string& secret) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    for (auto p = text.find(secret); p != std::string::npos; p = text.find(secret, p))
      text.replace(p, secret.size(), "[clé masquée]");
  } else if (value.is_structured()) {
    for (auto& item : value) redactIn(item, secret);
  }
}

// Prefers the name kept in the registry entry, then the one the live session knows; with neither,
// or with no active profile, the name is empty.
std::string teacherName(const access::SessionRegistry& registry) {
  const auto& key = registry.activeKey();
  if (!key) return {};
  const access::RegistryEntry* entry = registry.entry(*key);
  if (!entry) return {};
  if (!entry->userName.empty()) return entry->userName;
  if (entry->session && entry->session->userResource) return entry->session->userResource->name;
  return {};
}

// Asks the interface whether the message may be sent and waits for chat_confirm; no answer in
// time, an abort or anything but an explicit yes is a refusal.
asio::awaitable<bool> askToSend(AssistantContext& ctx, std::string requestId, std::string subject,
                                std::string content) {
  auto it = ctx.running.find(requestId);
  if (it == ctx.running.end() || it->second.abort->aborted()) co_return false;
  // One timer serves as deadline and wake-up call: it expires after confirmTimeout, 60 s by
  // default, or is cancelled early by chat_confirm or an abort.
  auto timer = std::make_shared<asio::steady_timer>(ctx.host.core.context(), ctx.confirmTimeout);
  it->second.confirmTimer = timer;
  // Clears the answer to an earlier message of the same question, which must not count for this
  // one.
  it->second.confirmAnswer.reset();
  auto abort = it->second.abort;
  const int abortId = abort->onAbort([timer] { timer->cancel(); });
  // Sent once confirmTimer is in place, because chat_confirm ignores an answer when it finds no
  // timer.
  ctx.host.events.emit("chat-confirm", ctx.redact({{"requestId", requestId},
                                                   {"subject", subject},
                                                   {"content", content}}));
  std::error_code ec;
  // Cancelling is a normal way for this wait to end, so the error goes into ec instead of being
  // thrown. The outcome is read from the entry below.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  abort->remove(abortId);
  // Looked up again because the map may have changed during the wait and the old iterator may no
  // longer be valid.
  it = ctx.running.find(requestId);
  if (it == ctx.running.end()) co_return false;
  // An abort outweighs a yes already given, and a timeout leaves no answer, which reads as no.
  const bool accepted = !abort->aborted() && it->second.confirmAnswer.value_or(false);
  it->second.confirmTimer.reset();
  it->second.confirmAnswer.reset();
  co_return accepted;
}

asio::awaitable<json> chatComplete(AssistantContext& ctx, json args) {
  const std::string requestId = textOf(args, "requestId");
  const std::string question = trimmed(textOf(args, "question"));
  if (question.empty()) throw ChatError("La question est vide.");
  // The id is the key in ctx.running: a second question under it would replace the first one's
  // abort signal and leave that one out of chat_abort's reach.
  if (ctx.running.count(requestId)) throw ChatError("Cette question est déjà en cours.");
  const bool vocal = args.value("vocal", false);  // the command table checked its type
  json history = args.value("history", json::array());

  auto abort = std::make_shared<AbortSignal>();
  // Taken before the first wait, so the question is tied to the session active when it was asked.
  const SessionBinding binding = SessionBinding::current(ctx.access.registry);
  ctx.running[requestId] = AssistantContext::Running{abort, binding, nullptr, std::nullopt};

  // onToken holds a reference to this text. It stays valid because this coroutine waits for
  // runCompletion to end before its frame goes away.
  std::string soFar;
  ChatCallbacks callbacks;
  callbacks.onStatus = [&ctx, requestId](const std::string& text) {
    ctx.host.events.emit("chat-status", ctx.redact({{"requestId", requestId}, {"text", text}}));
  };
  callbacks.onToken = [&ctx, requestId, &soFar](const std::string& piece) {
    soFar += piece;
    // The HTML is rendered from the whole text so far, since markup can span pieces: "**a b**"
    // arrives as "**a", " " and "b**", and the bold closes only with the third.
    ctx.host.events.emit("chat-token", ctx.redact({{"requestId", requestId},
                                                   {"text", piece},
                                                   {"html", renderMarkdown(soFar)}}));
  };
  callbacks.confirm = [&ctx, requestId](const std::string& subject,
                                        const std::string& content) {
    return askToSend(ctx, requestId, subject, content);
  };
  ChatDeps deps{ctx.server, ctx.tools, ctx.access.registry, [&ctx](bool spoken) {
                  return buildSystemPrompt(teacherName(ctx.access.registry), ctx.clock.wall(),
                                           ctx.clock.zoneName(), spoken);
                }};

  std::exception_ptr failed;
  json out;
  try {
    ChatResult result = co_await runCompletion(deps, question, std::move(history), vocal,
                                               callbacks, binding, abort);
    out = {{"answer", result.answer},
           {"html", renderMarkdown(result.answer)},
           {"calls", std::move(result.calls)}};
  } catch (const Aborted&) {
    // Stopped on purpose: what was shown stays, nothing more comes.
    out = {{"answer", soFar}, {"html", renderMarkdown(soFar)}, {"calls", json::array()},
           {"aborted", true}};
  } catch (...) {
    failed = std::current_exception();
  }
  // Success, stop and failure all pass here, so the id is free again before the result or the
  // error goes out. That is why the exception was stored rather than left to escape.
  ctx.running.erase(requestId);
  if (failed) throw host::CommandError(ctx.redact(failureObject(failed)));
  co_return ctx.redact(std::move(out));
}

}  // namespace

// Members are built in the order the struct declares them, so clock exists when tools receives it;
// keep clock declared before tools. The access layer's data is dereferenced here and must already
// be set.
AssistantContext::AssistantContext(host::Host& h, access::AccessContext& a, ServerSettings s,
                                   SchoolClock c)
    : host(h), access(a), server(std::move(s)), clock(std::move(c)),
      tools(a.registry, *a.data, clock) {}

// Only signals the abort. The entry stays until the coroutine that filed it erases it.
void AssistantContext::sessionChanged() {
  for (auto& [id, r] : running)
    if (!r.binding.stillActive(access.registry)) r.abort->abort();
}

json AssistantContext::redact(json value) const {
  const std::string& key = server.settings().key;
  // An empty key must be skipped: empty text is found at every position, so the replacement loop
  // would not end.
  if (!key.empty()) redactIn(value, key);
  return value;
}

void register_assistant_commands(host::Host& host, AssistantContext& ctx) {
  // The handler already in place is kept and runs first; running questions are compared with the
  // registry after it has done its work. ctx is held by reference and must outlive these notices.
  auto previous = ctx.access.auth->onChange;
  ctx.access.auth->onChange = [previous, &ctx] {
    if (previous) previous();
    ctx.sessionChanged();
  };

  // Wraps a command body so that what it throws reaches the bridge as a CommandError with the key
  // masked.
  auto add = [&host, &ctx](std::string name, std::vector<ArgSpec> args,
                           std::function<asio::awaitable<json>(json)> body) {
    host::CommandSpec spec;
    spec.name = std::move(name);
    spec.args = std::move(args);
    spec.handler = [body = std::move(body), &ctx](json a, host::CallContext) -> asio::awaitable<json> {
      std::exception_ptr failed;
      try {
        co_return co_await body(std::move(a));
      } catch (const host::CommandError&) {
        // Passed on as it is: chatComplete has already shaped and masked its error, and a second
        // conversion would lose the status and details.
        throw;
      } catch (...) {
        failed = std::current_exception();
      }
      throw host::CommandError(ctx.redact(failureObject(failed)));
    };
    host.commands.add(std::move(spec));
  };

  // history and vocal may be left out; chatComplete then uses an empty array and false.
  add("chat_complete",
      {{"requestId", ArgType::Text},
       {"question", ArgType::Text},
       {"history", ArgType::Array, false},
       {"vocal", ArgType::Boolean, false}},
      [&ctx](json a) { return chatComplete(ctx, std::move(a)); });

  add("chat_abort", {{"requestId", ArgType::Text, false}}, [&ctx](json a) -> asio::awaitable<json> {
    const std::string id = textOf(a, "requestId");
    // Without an id this also stops transcriptions, which share the map. An unknown id does
    // nothing, and the reply does not wait for the questions to end.
    for (auto& [key, r] : ctx.running)
      if (id.empty() || key == id) r.abort->abort();
    co_return nullptr;
  });

  add("chat_confirm", {{"requestId", ArgType::Text}, {"accept", ArgType::Boolean}},
      [&ctx](json a) -> asio::awaitable<json> {
        auto it = ctx.running.find(textOf(a, "requestId"));
        if (it != ctx.running.end() && it->second.confirmTimer) {
          // The answer is stored before the cancel, so askToSend finds it when it wakes.
          it->second.confirmAnswer = a["accept"].get<bool>();
          it->second.confirmTimer->cancel();
        }
        co_return nullptr;
      });

  add("render_markdown", {{"text", ArgType::Text}}, [](json a) -> asio::awaitable<json> {
    co_return json{{"html", renderMarkdown(textOf(a, "text"))}};
  });

  add("transcribe_audio", {{"audio", ArgType::Text}, {"mimeType", ArgType::Text}},
      [&ctx](json a) -> asio::awaitable<json> {
        // The bound below is 11,185,836 characters: 8,388,608 / 3 + 1 = 2,796,203 groups of four,
        // plus 1024 to spare.
        const std::string encoded = textOf(a, "audio");
        // Base64 of 8 MB is about 11 MB; anything longer is refused before decoding.
        if (encoded.size() > (kMaxAudioBytes / 3 + 1) * 4 + 1024)
          throw ChatError("L'enregistrement est trop long (8 Mo au plus).");
        auto audio = access::base64Decode(encoded);
        if (!audio) throw ChatError("L'enregistrement est illisible.");
        // The exact check: text at the earlier bound could still decode to 8,389,377 bytes, just
        // over the limit.
        if (audio->size() > kMaxAudioBytes)
          throw ChatError("L'enregistrement est trop long (8 Mo au plus).");
        auto abort = std::make_shared<AbortSignal>();
        // The prefix and a fresh UUID keep this entry apart from the questions. The id is not
        // returned to the interface, so stopping goes through chat_abort without an id or a
        // session change.
        const std::string id = "transcription:" + access::newUuid();
        ctx.running[id] = AssistantContext::Running{abort, SessionBinding::current(ctx.access.registry),
                                                    nullptr, std::nullopt};
        std::exception_ptr failed;
        std::string text;
        try {
          text = co_await ctx.server.transcribe(std::move(*audio), textOf(a, "mimeType"), abort);
        } catch (...) {
          failed = std::current_exception();
        }
        ctx.running.erase(id);
        // The wrapper in add turns this into a masked CommandError. A stopped transcription is
        // therefore an error, where a stopped question returns its partial answer.
        if (failed) std::rethrow_exception(failed);
        co_return json{{"text", text}};
      });

  // Picks out single fields rather than returning the settings, which also hold the key.
  add("assistant_info", {}, [&ctx](json) -> asio::awaitable<json> {
    co_return json{{"configured", ctx.server.configured()},
                   {"api", ctx.server.settings().api},
                   {"transcription", ctx.server.canTranscribe()}};
  });
}

}  // namespace brivel::assistant
