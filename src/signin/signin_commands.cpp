// The ENT sign-in on the bridge. The main window starts, cancels and finishes sign-ins and checks
// secret codes; the sign-in window's script reports through its own commands, accepted from that
// window only. Nothing secret crosses to the interface: it learns attempts, states and counts.
#include <set>

#include "signin/ent_signin.hpp"

namespace brivel::signin {
namespace {

using host::ArgSpec;
using host::ArgType;

// A missing key and a value of another type both read as empty, so callers cannot tell them from
// an empty argument.
std::string text(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike text, this folds an empty string into absence, so an empty profileId or code counts as
// not given.
std::optional<std::string> optText(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

// The code stays a string, so leading zeros count: "0042" passes, while "42" fails on length and
// "12a4" on its third character.
bool isCode(const std::string& code) {
  return code.size() == 4 && code.find_first_not_of("0123456789") == std::string::npos;
}

// Commands call this before they touch the sign-in object, so a malformed code is refused without
// reaching openRecord, which counts checks against the lockout.
std::string checkedCode(const json& args) {
  std::string code = text(args, "code");
  if (!isCode(code))
    throw host::CommandError(json{{"name", "Error"}, {"message", "Entrez un code à 4 chiffres"}});
  return code;
}

using Body = std::function<asio::awaitable<json>(json args, host::CallContext ctx)>;

// Registers one command for exactly one window, the main one unless named otherwise. An exception
// from body, whatever its type, leaves the handler as a CommandError built by describeFailure, so
// bodies need no error handling of their own.
void add(host::Host& host, std::string name, std::vector<ArgSpec> args, Body body,
         std::string_view window = host::kMainWindow) {
  host::CommandSpec spec;
  spec.name = std::move(name);
  spec.args = std::move(args);
  spec.windows = {std::string(window)};
  // The coroutine reads body through the closure rather than from its own frame, so the stored
  // handler has to stay alive until a running call ends.
  spec.handler = [body = std::move(body)](json a, host::CallContext ctx) -> asio::awaitable<json> {
    std::exception_ptr failed;
    try {
      co_return co_await body(std::move(a), std::move(ctx));
    } catch (...) {
      failed = std::current_exception();
    }
    throw host::CommandError(access::describeFailure(failed));
  };
  host.commands.add(std::move(spec));
}

// A command of the sign-in window: answered at once, for the attempt of the window that called
// (the desktop puts it in the arguments, over anything the page might have sent).
using WindowBody = std::function<json(const json& args, std::uint64_t attempt)>;

void addWindow(host::Host& host, std::string name, std::vector<ArgSpec> args, WindowBody body) {
  add(
      host, std::move(name), std::move(args),
      [body = std::move(body)](json a, host::CallContext ctx) -> asio::awaitable<json> {
        // Only an unsigned JSON number counts as an attempt. A missing, negative or textual value
        // becomes 0, which lies below 1, the number EntSignIn starts counting from. The default
        // json(0) holds a signed integer and ends up as 0 the same way.
        const auto attempt = a.value("attempt", json(0));
        co_return body(a, attempt.is_number_unsigned() ? attempt.get<std::uint64_t>() : 0);
      },
      host::kSignInWindow);
}

}  // namespace

// The handlers and the event callback hold s by reference, so it must outlive their registration
// with host.
void register_signin_commands(host::Host& host, EntSignIn& s) {
  const ArgSpec url{"url", ArgType::Text};
  const ArgSpec profileId{"profileId", ArgType::Text};
  const ArgSpec code{"code", ArgType::Text};

  add(host, "signin_detect_ent", {url}, [&s](json a, host::CallContext) -> asio::awaitable<json> {
    bool ent = co_await s.detectEnt(text(a, "url"));
    co_return json{{"casActif", ent}};
  });
  add(host, "signin_ent",
      {url,
       {"profileId", ArgType::Text, false},
       {"automation", ArgType::Boolean, false},
       {"code", ArgType::Text, false}},
      [&s](json a, host::CallContext) -> asio::awaitable<json> {
        EntRequest request{text(a, "url"), optText(a, "profileId"), a.value("automation", false),
                           optText(a, "code")};
        // The code is optional, but a given one must be well formed: "12a4" makes checkedCode
        // throw before signIn starts. An empty code has already become none in optText and passes.
        if (request.code && !isCode(*request.code)) request.code = checkedCode(a);
        json result = co_await s.signIn(std::move(request));
        co_return result;
      });
  add(host, "signin_ent_cancel", {}, [&s](json, host::CallContext) -> asio::awaitable<json> {
    s.cancel();
    co_return nullptr;
  });
  add(host, "signin_automation_save", {code},
      [&s](json a, host::CallContext) -> asio::awaitable<json> {
        std::string c = checkedCode(a);
        json state = co_await s.saveAutomation(std::move(c));
        co_return state;
      });
  add(host, "signin_automation_skip", {}, [&s](json, host::CallContext) -> asio::awaitable<json> {
    s.skipAutomation();
    co_return nullptr;
  });
  add(host, "signin_automation_remove", {profileId},
      [&s](json a, host::CallContext) -> asio::awaitable<json> {
        co_return s.removeAutomation(text(a, "profileId"));
      });
  add(host, "signin_code_lock", {profileId},
      [&s](json a, host::CallContext) -> asio::awaitable<json> {
        co_return s.lockState(text(a, "profileId"));
      });
  add(host, "signin_check_code", {profileId, code},
      [&s](json a, host::CallContext) -> asio::awaitable<json> {
        std::string c = checkedCode(a);
        // Only proves the code: the record itself stays here.
        co_await s.openRecord(text(a, "profileId"), std::move(c));
        co_return json{{"ok", true}};
      });

  const ArgSpec message{"message", ArgType::Text};
  addWindow(host, "cas_webview_log", {message}, [&s](const json& a, std::uint64_t attempt) {
    s.windowLog(attempt, text(a, "message"));
    return json(nullptr);
  });
  addWindow(host, "cas_form_captured", {{"step", ArgType::Object}},
            [&s](const json& a, std::uint64_t attempt) {
              s.stepCaptured(attempt, a["step"]);
              return json(nullptr);
            });
  addWindow(host, "cas_replay_failed", {{"reason", ArgType::Text}},
            [&s](const json& a, std::uint64_t attempt) {
              s.replayFailed(attempt, text(a, "reason"));
              return json(nullptr);
            });
  addWindow(host, "cas_session_captured", {}, [&s](const json&, std::uint64_t attempt) {
    s.sessionCaptured(attempt);
    return json(nullptr);
  });
  addWindow(host, "show_cas_webview", {}, [&s](const json&, std::uint64_t attempt) {
    s.showWindow(attempt);
    return json(nullptr);
  });
  // The returned JSON goes to the page as it is, so the origin and once-only limits have to be
  // applied inside replayStep.
  addWindow(host, "cas_replay_step", {url, {"signature", ArgType::Text}},
            [&s](const json& a, std::uint64_t attempt) {
              return s.replayStep(attempt, text(a, "url"), text(a, "signature"));
            });
  addWindow(host, "cas_replay_clicks", {url}, [&s](const json& a, std::uint64_t attempt) {
    return s.replayClicks(attempt, text(a, "url"));
  });

  // A removed profile takes its lock counts along; a removed profile or a sign-out of everybody
  // also takes the sign-in window's cookies, so a stale ENT session signs nobody in.
  auto known = std::make_shared<std::set<std::string>>();
  // Both values sit behind shared pointers because the callback outlives this function and copies
  // of it must see the same last state.
  auto signedIn = std::make_shared<bool>(false);
  host.events.subscribe([&s, known, signedIn](const std::string& name, const json& state) {
    if (name != "auth-changed" || !state.is_object()) return;
    std::set<std::string> now;
    for (const auto& p : state.value("profiles", json::array())) {
      if (p.is_object() && p.contains("id") && p["id"].is_string())
        now.insert(p["id"].get<std::string>());
    }
    bool removed = false;
    // Compares the previous profile ids with the new ones: {a, b} followed by {b} forgets a. On
    // the first event known is empty, so nothing counts as removed.
    for (const auto& id : *known) {
      if (!now.count(id)) {
        s.forgetProfile(id);
        removed = true;
      }
    }
    const bool authenticated = state.value("isAuthenticated", false);
    // Cookies go once per event, however many profiles vanished. Without a removal, the previous
    // event must have been authenticated and this one neither authenticated nor loading, so a
    // start without a signed-in user clears nothing.
    if (removed || (*signedIn && !authenticated && !state.value("isLoading", false)))
      s.clearSiteData();
    *known = std::move(now);
    *signedIn = authenticated;
  });
}

}  // namespace brivel::signin
