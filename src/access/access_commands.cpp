/*
 * Exposes sign-in, profile, download and school-data operations as named host commands that take
 * JSON arguments and answer with JSON. AccessContext owns the services and the pending sign-ins;
 * the command bodies share it by reference, so it must outlive the registered commands. A call
 * passes through an outer layer that turns exceptions into an error object and, for data commands,
 * an inner layer that renews an expired session and runs the body again. A sign-in that needs a
 * PIN spans two commands, linked by an id kept in the context. Register the commands before
 * starting access, so that state changes made during start-up are emitted as events.
 */
#include "access/access_commands.hpp"

#include "access/file_download.hpp"
#include "access/pending_tasks.hpp"
#include "host/log.hpp"
#include "pronote/errors.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace brivel::access {
namespace {

using json = nlohmann::json;
using host::ArgSpec;
using host::ArgType;

json failure(std::string name, std::string message) {
  return json{{"name", std::move(name)}, {"message", std::move(message)}};
}

// A missing key and an explicit null both give nullopt, while an empty string counts as present.
// Values of other types become their JSON text, so an id sent as the number 42 reads as "42".
std::optional<std::string> optText(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Missing, null and empty all come out as "" here; use optText where the difference matters.
std::string text(const json& args, const char* key) {
  return optText(args, key).value_or("");
}

// Only an absent or null day gives nullopt. Text that is present goes to parseDayText, and
// whatever that throws reaches the caller as a failed command.
std::optional<pronote::Date> optDay(const json& args, const char* key) {
  auto t = optText(args, key);
  if (!t) return std::nullopt;
  return parseDayText(*t);
}

}  // namespace

// Rethrows the stored exception to sort it by type, from the specific handlers down to the general
// ones; the order matters because the first match wins. The pointer must not be null, as
// rethrowing a null one is undefined.
json describeFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const host::CommandError& e) {
    // Passed on unchanged, so extra fields such as pendingId and shouldEnterPIN survive.
    return e.error();
  } catch (const pronote::PronoteError& e) {
    // The qualified name is needed: the parameter called failure hides the function.
    return access::failure(std::string(e.name()), e.what());
  } catch (const json::exception& e) {
    return access::failure("Error", std::string("Requête invalide: ") + e.what());
  } catch (const std::exception& e) {
    return access::failure("Error", e.what());
  } catch (...) {
    return access::failure("Error", "Erreur inconnue");
  }
}

// The empty factory is handed on to NativeAuth as it is.
AccessContext::AccessContext(host::Host& host)
    : AccessContext(host, defaultProfileKeyProvider(host.config.config_dir), {}) {}

AccessContext::AccessContext(host::Host& host, std::unique_ptr<ProfileKeyProvider> keyProvider,
                             NativeAuth::FetcherFactory makeFetcher)
    : keys(std::move(keyProvider)), downloadFolder(userDownloadFolder()) {
  const auto& s = host.config.settings;
  pronote::ServiceConstants constants{s.rsa_modulus_hex, s.rsa_exponent_hex, s.mobile_app_id,
                                      s.bydlg_guid};
  // The order of construction counts: storage is given the key provider, and auth is given both
  // storage and nativeAuth, so each must exist before it is dereferenced.
  storage = std::make_unique<ProfileStorage>(host.config.config_dir, *keys);
  nativeAuth = std::make_unique<NativeAuth>(registry, host.core.context().get_executor(), constants,
                                            std::move(makeFetcher));
  data = std::make_unique<DataService>(registry);
  auth = std::make_unique<AuthState>(registry, *storage, *nativeAuth);
}

AccessContext::~AccessContext() = default;

// A native sign-in, then its adoption as the active profile. A PIN demand keeps the pending
// session here and hands the interface an id for it.
asio::awaitable<json> adoptSignIn(AccessContext& ctx, SignIn signIn,
                                  std::optional<std::string> label) {
  // The handler below only records the PIN demand, and the throw comes after it. Any other
  // exception leaves the coroutine directly, so result is set whenever the adoption step is
  // reached.
  std::optional<NativeLoginResult> result;
  std::optional<json> pinDemand;
  try {
    result = co_await signIn();
  } catch (NativeSecurityError& e) {
    const std::string id = newUuid();
    // The demand reads e.pending first, because the session is moved into the map further down.
    pinDemand = json{{"name", NativeSecurityError::kName},
                     {"message", e.what()},
                     {"pendingId", id},
                     {"shouldEnterPIN", e.pending.securityModal.shouldEnterPIN}};
    ctx.pending.clear();  // only the latest sign-in can still be completed
    ctx.pendingAttempts.clear();
    ctx.pending.emplace(id, std::move(e.pending));
  }
  if (pinDemand) throw host::CommandError(*pinDemand);
  ctx.auth->setNativeSessionAction(*result, label);
  co_return ctx.auth->snapshot();
}

namespace {

// A domain command: runs the body and turns any failure into the error object.
struct Commands {
  // Exists only while commands are being registered; the flag below is its one piece of changing
  // state.
  host::Host& host;
  AccessContext& ctx;

  using Body = std::function<asio::awaitable<json>(json args)>;

  // Data commands: when the active session has expired, the active profile reconnects once with
  // its stored token and the command runs again; when that fails the session error stands (the
  // profile is then "disconnected").
  Body renewingOnExpiry(Body body) {
    AccessContext& c = ctx;
    // The first run gets a copy of the arguments, so that they are intact for a second one. A body
    // can therefore start twice, and work it did before the expiry was reported is done again.
    return [&c, body = std::move(body)](json args) -> asio::awaitable<json> {
      auto before = c.registry.hasSession() ? c.registry.getActiveSession() : nullptr;
      std::exception_ptr expired;
      try {
        co_return co_await body(args);
      } catch (const pronote::SessionExpiredError&) {
        // Kept for after the handler, since C++ does not allow co_await inside a catch block.
        expired = std::current_exception();
      }
      // Another command may already have brought a new session while this one waited.
      auto now = c.registry.hasSession() ? c.registry.getActiveSession() : nullptr;
      // Sessions are compared by identity. If two commands expire together and the first renews,
      // the second finds a different session here and goes straight to its rerun instead of
      // renewing again. With no session left, a renewal is still tried.
      bool renewed = now && now != before;
      if (!renewed) renewed = co_await c.auth->renewActiveSession();
      if (!renewed) std::rethrow_exception(expired);
      // Outside the try block, so a second expiry is reported rather than renewed again.
      co_return co_await body(std::move(args));
    };
  }

  // Set while the data commands are added.
  bool renewOnExpiry = false;

  void add(std::string name, std::vector<ArgSpec> args, Body body) {
    // Renewal is wrapped inside the error translation below: it has to see SessionExpiredError
    // itself, before that becomes a CommandError.
    if (renewOnExpiry) body = renewingOnExpiry(std::move(body));
    host::CommandSpec spec;
    spec.name = std::move(name);
    spec.args = std::move(args);
    // A coroutine lambda's captures live in the closure, not in the coroutine frame. The stored
    // handler must therefore stay alive while a call to it is suspended.
    spec.handler = [body = std::move(body)](json args, host::CallContext) -> asio::awaitable<json> {
      std::exception_ptr failed;
      try {
        co_return co_await body(std::move(args));
      } catch (...) {
        failed = std::current_exception();
      }
      throw host::CommandError(describeFailure(failed));
    };
    host.commands.add(std::move(spec));
  }

  // The lambdas outlive this object: they hold the access context and the host, never `this`.
  void registerAll() {
    AccessContext& c = ctx;
    host::Host& h = host;
    // Copied into the bodies below, which evaluate it after their change, so the answer carries
    // the resulting state.
    auto snapshot = [&c]() -> json { return c.auth->snapshot(); };
    const ArgSpec id{"id", ArgType::Text};

    add("auth_state", {}, [snapshot](json) -> asio::awaitable<json> { co_return snapshot(); });
    add("auth_switch_profile", {id}, [&c, snapshot](json a) -> asio::awaitable<json> {
      std::string profileId = text(a, "id");
      co_await c.auth->switchProfile(std::move(profileId));
      co_return snapshot();
    });
    add("auth_reconnect_profile", {id}, [&c, snapshot](json a) -> asio::awaitable<json> {
      std::string profileId = text(a, "id");
      co_await c.auth->reconnectProfile(std::move(profileId));
      co_return snapshot();
    });
    add("auth_remove_profile", {id}, [&c, snapshot](json a) -> asio::awaitable<json> {
      c.auth->removeProfile(text(a, "id"));
      co_return snapshot();
    });
    add("auth_rename_profile", {id, {"name", ArgType::Text}},
        [&c, snapshot](json a) -> asio::awaitable<json> {
          c.auth->renameProfile(text(a, "id"), text(a, "name"));
          co_return snapshot();
        });
    add("auth_refresh_profiles", {}, [&c, snapshot](json) -> asio::awaitable<json> {
      c.auth->refreshProfiles();
      co_return snapshot();
    });
    add("auth_reset_profiles", {}, [&c, snapshot](json) -> asio::awaitable<json> {
      c.auth->resetProfiles();
      co_return snapshot();
    });
    // Both names run the same action. Dropping the pending entries means that a PIN sent after the
    // logout no longer finds a sign-in to complete.
    for (const char* name : {"auth_logout", "auth_logout_all"}) {
      add(name, {}, [&c, snapshot](json) -> asio::awaitable<json> {
        c.pending.clear();
        c.pendingAttempts.clear();
        c.auth->logoutAllAction();
        co_return snapshot();
      });
    }

    add("signin_credentials",
        {{"url", ArgType::Text},
         {"username", ArgType::Text},
         {"password", ArgType::Text},
         {"label", ArgType::Text, false}},
        [&c](json a) -> asio::awaitable<json> {
          // Named locals: temporaries inside a co_await expression are not safe with GCC 12.
          SignIn signIn = [&c, a]() {
            // The arguments are captured by value because adoptSignIn calls this later, from its
            // own coroutine.
            return c.nativeAuth->nativeLoginCredentials(text(a, "url"), text(a, "username"),
                                                        text(a, "password"));
          };
          std::optional<std::string> label = optText(a, "label");
          json state = co_await adoptSignIn(c, std::move(signIn), std::move(label));
          co_return state;
        });
    add("signin_demo", {}, [&c, &h](json) -> asio::awaitable<json> {
      // Read on each call, not at registration, and copied so that the sign-in works on one
      // consistent set of values.
      const host::Settings settings = h.config.settings;
      SignIn signIn = [&c, settings]() {
        return c.nativeAuth->nativeLoginCredentials(settings.demo_url, settings.demo_username,
                                                    settings.demo_password);
      };
      std::optional<std::string> label = std::string("Demo Pronote");
      json state = co_await adoptSignIn(c, std::move(signIn), std::move(label));
      co_return state;
    });
    add("signin_complete_security", {{"pendingId", ArgType::Text}, {"pin", ArgType::Text, false}},
        [&c](json a) -> asio::awaitable<json> {
          auto it = c.pending.find(text(a, "pendingId"));
          if (it == c.pending.end())
            throw host::CommandError(failure("Error", "Connexion en attente introuvable"));
          // A copy, because another sign-in or a logout may clear the map while this coroutine is
          // suspended, which would invalidate the iterator. For the same reason the entry is later
          // erased by id, which does nothing if it has already gone.
          PendingSecurity pending = it->second;
          const std::string id = text(a, "pendingId");
          // A refused PIN leaves the pending sign-in in place for another try.
          std::optional<std::string> pin = optText(a, "pin");
          // If this throws, the lines below are skipped and both map entries stay.
          auto result = co_await c.nativeAuth->nativeCompleteSecurity(pending, pin);
          c.pending.erase(id);
          c.auth->setNativeSessionAction(result, std::nullopt);
          json state = c.auth->snapshot();
          // Only some pending sign-ins have an attempt number; without one, the answer has no
          // "attempt" field and the callback is not called. The number is read before the erase,
          // which invalidates the iterator.
          if (auto from = c.pendingAttempts.find(id); from != c.pendingAttempts.end()) {
            const std::uint64_t attempt = from->second;
            c.pendingAttempts.erase(from);
            if (c.securityCompleted) c.securityCompleted(attempt, pin);
            state["attempt"] = attempt;
          }
          co_return state;
        });

    // Saves a file link of the active session into the download folder and opens the copy it
    // wrote; the page never chooses the path that is opened. The file is saved whether or not an
    // application opens it, so a missing viewer is told apart from a failed download: `opened`
    // false, with the folder and the name the file was saved under.
    add("download_file", {{"url", ArgType::Text}, {"fileName", ArgType::Text}},
        [&c](json a) -> asio::awaitable<json> {
          std::string url = text(a, "url");
          std::string fileName = text(a, "fileName");
          std::filesystem::path path = co_await downloadSessionFile(
              c.registry, std::move(url), std::move(fileName), c.downloadFolder);
          bool opened = false;
          if (c.openFile) {
            try {
              c.openFile(path);
              // Reached only when openFile returns without throwing. With no openFile set, the
              // answer also says false, but no warning is logged.
              opened = true;
            } catch (const std::exception& e) {
              host::log_warning(std::string("[Fichiers] ") + e.what());
            }
          }
          // Folder and name come from the path actually written, not from the request:
          // /home/u/Downloads/notes.pdf gives "Downloads" and "notes.pdf".
          co_return json{{"path", path.string()},
                         {"folder", path.parent_path().filename().string()},
                         {"fileName", path.filename().string()},
                         {"opened", opened}};
        });

    registerData();
  }

  void registerData() {
    DataService& d = *ctx.data;
    // Applies to each add call from here on, so registerData has to run last: an account command
    // added after this point would be wrapped in session renewal too.
    renewOnExpiry = true;
    const ArgSpec cls{"class", ArgType::Text};
    const ArgSpec period{"period", ArgType::Text, false};
    const ArgSpec id{"id", ArgType::Text};

    // Bodies like this one are plain lambdas that return the service's awaitable. A bad argument
    // throws from the call itself, which still happens inside the try block of add's handler.
    add("fetch_timetable", {{"date", ArgType::Text, false}},
        [&d](json a) { return d.fetchTimetable(optDay(a, "date")); });
    add("fetch_classes", {}, [&d](json) { return d.fetchClasses(); });
    add("fetch_periods", {}, [&d](json) { return d.fetchPeriods(); });
    add("fetch_services", {cls, period},
        [&d](json a) { return d.fetchServices(text(a, "class"), optText(a, "period")); });
    add("fetch_students", {cls, period},
        [&d](json a) { return d.fetchStudents(text(a, "class"), optText(a, "period")); });
    add("fetch_grades", {cls, {"service", ArgType::Text, false}, period}, [&d](json a) {
      return d.fetchGrades(text(a, "class"), optText(a, "service"), optText(a, "period"));
    });
    add("fetch_bulletin",
        {{"studentId", ArgType::Text, false}, {"student", ArgType::Text, false}, cls, period},
        [&d](json a) {
          return d.fetchBulletin(optText(a, "studentId"), optText(a, "student"), text(a, "class"),
                                 optText(a, "period"));
        });
    add("fetch_discussions", {}, [&d](json) { return d.fetchDiscussionsList(); });
    // Capturing this local reference by reference refers to the registry itself, so it stays valid
    // after registerData returns. The same holds for d.
    SessionRegistry& registry = ctx.registry;
    add("fetch_pending_tasks", {},
        [&d, &registry](json) { return fetchPendingTasks(registry, d.now()); });
    add("fetch_discussion_messages", {id, {"markAsRead", ArgType::Boolean, false}}, [&d](json a) {
      // Only a real JSON false turns marking off; a missing value or the string "false" counts as
      // true.
      bool mark = a.contains("markAsRead") && a["markAsRead"].is_boolean()
                      ? a["markAsRead"].get<bool>()
                      : true;
      return d.fetchDiscussionMessages(text(a, "id"), mark);
    });
    add("send_discussion_message", {id, {"content", ArgType::Text}},
        [&d](json a) -> asio::awaitable<json> {
          std::string discussionId = text(a, "id");
          std::string content = text(a, "content");
          co_await d.sendDiscussionMessage(std::move(discussionId), std::move(content));
          co_return nullptr;
        });
    add("fetch_recipients", {{"kind", ArgType::Integer, false}}, [&d](json a) {
      // Falls back to 3 when the kind is missing or is not an integer, as with 2.0 or "2".
      int kind = a.contains("kind") && a["kind"].is_number_integer() ? a["kind"].get<int>() : 3;
      return d.fetchRecipients(kind);
    });
    add("create_discussion",
        {{"subject", ArgType::Text}, {"content", ArgType::Text}, {"recipients", ArgType::Array}},
        [&d](json a) -> asio::awaitable<json> {
          std::string subject = text(a, "subject");
          std::string content = text(a, "content");
          // Moving out of the arguments does not spoil a rerun, because the renewal wrapper passed
          // a copy the first time.
          co_await d.createNewDiscussion(std::move(subject), std::move(content),
                                         std::move(a["recipients"]));
          co_return nullptr;
        });
    add("fetch_resources", {{"from", ArgType::Text, false}, {"to", ArgType::Text, false}},
        [&d](json a) { return d.fetchResources(optDay(a, "from"), optDay(a, "to")); });
    add("fetch_resource_content", {{"id", ArgType::Text}},
        [&d](json a) { return d.fetchResourceById(text(a, "id")); });
    add("fetch_resource_homework", {{"id", ArgType::Text}},
        [&d](json a) { return d.fetchResourceHomework(text(a, "id")); });
    // The course id may be a number or a string, as text() turns both into text. The week is read
    // strictly: a value that is not a number throws a JSON exception, reported as an invalid
    // request.
    add("cahier_load", {{"courseId", ArgType::Any}, {"weekNumber", ArgType::Integer}},
        [&d](json a) { return d.cahierLoad(text(a, "courseId"), a["weekNumber"].get<int>()); });
    add("cahier_save", {{"request", ArgType::Object}},
        [&d](json a) { return d.cahierSave(a["request"]); });
    add("fetch_attendance_sheet", {{"courseId", ArgType::Any}, {"date", ArgType::Text}},
        [&d](json a) {
          // Unlike optDay, this has no "no date" case: a missing date reaches parseDayText as an
          // empty string.
          return d.fetchAttendanceSheet(text(a, "courseId"), parseDayText(text(a, "date")));
        });
    add("save_attendance_sheet", {{"request", ArgType::Object}},
        [&d](json a) -> asio::awaitable<json> {
          co_await d.saveAttendanceSheet(std::move(a["request"]));
          co_return nullptr;
        });
    add("saved_roll_calls", {{"date", ArgType::Text}},
        [&d](json a) -> asio::awaitable<json> {
          co_return d.savedRollCalls(parseDayText(text(a, "date")));
        });
  }
};

}  // namespace

void register_access_commands(host::Host& host, AccessContext& ctx) {
  // The callback holds both references, so host and ctx must outlive any change that auth reports.
  ctx.auth->onChange = [&host, &ctx] { host.events.emit("auth-changed", ctx.auth->snapshot()); };
  Commands{host, ctx}.registerAll();
}

void start_access(host::Host& host, AccessContext& ctx) {
  // Returns at once; the start-up work runs on the host's context and uses ctx throughout, so ctx
  // must stay alive until it ends. A failure is only logged and does not reach the caller.
  asio::co_spawn(host.core.context(), ctx.auth->start(), [](std::exception_ptr failure) {
    if (failure) host::log_error("[Auth] Start-up failed");
  });
}

}  // namespace brivel::access
