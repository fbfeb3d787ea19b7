/*
 * Runs an ENT sign-in in a separate window and turns the Pronote page it ends on into a session.
 * signIn opens the window and sleeps on the attempt's wake timer while the window callbacks record
 * steps, hand out stored ones and collect the page; finish stores the outcome and cancels the
 * timer, which resumes signIn. The callbacks carry an attempt number and do nothing once that
 * attempt has ended or been superseded. Stored steps are unsealed with the secret code beforehand;
 * newly captured ones are sealed afterwards, or wait in pendingSteps_ for a code.
 */
#include "signin/ent_signin.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <regex>

#include <asio/co_spawn.hpp>
#include "access/fetchers.hpp"
#include "access/native_auth.hpp"
#include "host/log.hpp"
#include "net/url.hpp"
#include "pronote/info.hpp"
#include "signin/automation_record.hpp"
#include "signin/login_script.hpp"

namespace brivel::signin {
namespace {

json failure(const std::string& message) {
  return json{{"name", "Error"}, {"message", message}};
}

[[noreturn]] void fail(const std::string& message) {
  throw host::CommandError(failure(message));
}

// Lets addresses with and without a final slash compare equal, and keeps "/professeur.html" from
// being appended after a double slash.
std::string trimSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The address as a log line or a message may show it: no query, no fragment.
std::string withoutQuery(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

// The page name is looked for before the query only: an ENT login address that merely carries
// professeur.html in a return parameter must not pass for the Pronote page.
bool isPronotePage(const std::string& url, const std::string& address) {
  const std::string path = withoutQuery(url);
  return path.find("professeur.html") != std::string::npos && sameOrigin(url, address);
}

// What an error page says: its first paragraph, else its title, as plain text.
std::string pageMessage(const std::string& body) {
  // [\s\S] is used because a dot does not match line breaks in this regex grammar, and the lazy *?
  // stops at the first closing tag.
  static const std::regex paragraph("<p[^>]*>([\\s\\S]*?)</p>", std::regex::icase);
  static const std::regex title("<title[^>]*>([\\s\\S]*?)</title>", std::regex::icase);
  static const std::regex tags("<[^>]*>");
  static const std::regex blanks("\\s+");
  std::smatch m;
  std::string text;
  if (std::regex_search(body, m, paragraph) || std::regex_search(body, m, title)) text = m[1];
  // Tags become spaces rather than nothing, so "Accès<br>refusé" reads "Accès refusé" instead of
  // one joined word; runs of blanks then shrink to one.
  text = std::regex_replace(std::regex_replace(text, tags, " "), blanks, " ");
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > 300) text.resize(300);
  return text;
}

// Coroutines started on the worker pool: the key derivation (PBKDF2) stays off the core thread.
asio::awaitable<json> openOnPool(access::AutomationBlob blob, std::string code) {
  // The parameters are taken by value so that the coroutine frame owns them while it runs on a
  // worker thread; references could outlive the caller's data.
  co_return decryptAutomationBlob(blob, code);
}

asio::awaitable<access::AutomationBlob> sealOnPool(json record, std::string code) {
  co_return encryptAutomationRecord(record, code);
}

}  // namespace

// State of one run of the sign-in window, shared between the sleeping signIn and the callbacks.
// wake is a signal rather than a delay: its expiry is the maximum time point, so in practice it
// completes only when finish cancels it. captureRequested and pronotePage are the two halves of a
// capture and may arrive in either order. After the end, html is set on success and error on
// failure.
struct EntSignIn::Attempt {
  Attempt(asio::any_io_executor ex, std::uint64_t id)
      : id(id), wake(ex, asio::steady_timer::time_point::max()), reveal(ex) {}
  std::uint64_t id;
  std::string address;
  ReplayPlan plan;
  json captured = json::array();
  int pages = 0;
  bool shown = false;
  bool captureRequested = false;
  std::optional<host::LoadedPage> pronotePage;
  bool done = false;
  std::optional<std::string> html;
  std::optional<std::string> error;
  asio::steady_timer wake;
  asio::steady_timer reveal;
};

EntSignIn::EntSignIn(host::Host& host, access::AccessContext& access, CodeLockout& lockout)
    : host_(host), access_(access), lockout_(lockout) {
  // The PIN the teacher typed to finish this sign-in goes into its automation record.
  access_.securityCompleted = [this](std::uint64_t attempt, const std::optional<std::string>& pin) {
    // The attempt number must match, so a PIN typed for a superseded sign-in does not end up in
    // another one's record.
    if (pendingSteps_ && pendingSteps_->attempt == attempt && pin) pendingSteps_->pin = *pin;
  };
}

EntSignIn::~EntSignIn() {
  // The callback captures this, so it must not remain in access_ after the object is gone.
  access_.securityCompleted = nullptr;
}

void EntSignIn::setWindow(std::shared_ptr<host::SignInWindow> window) {
  std::lock_guard lock(windowMutex_);
  window_ = std::move(window);
}

// Returns a shared copy, so the window stays alive for the caller even if setWindow replaces it
// meanwhile. The mutex guards the pointer only, not the calls made on the window.
std::shared_ptr<host::SignInWindow> EntSignIn::window() const {
  std::lock_guard lock(windowMutex_);
  return window_;
}

std::uint64_t EntSignIn::currentAttempt() const {
  // signIn drops current_ as soon as its wait is over, so this can already be 0 while the Pronote
  // session is still being opened.
  return current_ ? current_->id : 0;
}

// Filter used by the window callbacks: null for an attempt that is unknown, superseded or
// finished. The pointer is borrowed from current_, so it must not be kept across a suspension.
EntSignIn::Attempt* EntSignIn::running(std::uint64_t attempt) {
  if (!current_ || current_->id != attempt || current_->done) return nullptr;
  return current_.get();
}

void EntSignIn::finish(Attempt& attempt, std::optional<std::string> html,
                       std::optional<std::string> error) {
  // The first outcome wins. A window closed just after a successful capture, for instance, cannot
  // turn the result into a cancellation.
  if (attempt.done) return;
  attempt.done = true;
  attempt.html = std::move(html);
  attempt.error = std::move(error);
  attempt.reveal.cancel();
  // Cancelled last, once the outcome is stored, since this is what resumes signIn. Cancelling only
  // queues the waiting handler, so the caller can still use the attempt on return.
  attempt.wake.cancel();
}

void EntSignIn::progress(Attempt& attempt, int percent, const std::string& text) {
  host_.events.emit("signin-progress",
                    json{{"attempt", attempt.id}, {"percent", percent}, {"text", text}});
}

// With an id, only the id decides and the address is ignored; without one, the first profile with
// the same address wins. The pointer leads into the profile list, so copy what is needed before
// the list can change.
const access::Profile* EntSignIn::findProfile(const std::optional<std::string>& id,
                                              const std::string& address) const {
  const auto& profiles = access_.auth->profiles();
  for (const auto& p : profiles) {
    if (id ? p.id == *id : trimSlashes(p.pronoteUrl) == trimSlashes(address)) return &p;
  }
  return nullptr;
}

// Asks the Pronote instance first and believes its answer when there is one. If that query throws,
// the teacher page itself is probed: a 302 gives true, a 200 gives false, and a second failure
// gives false.
asio::awaitable<bool> EntSignIn::detectEnt(std::string url) {
  // The embedded demo instance must be listening before anything asks it.
  pronote::ServiceConstants constants{
      host_.config.settings.rsa_modulus_hex, host_.config.settings.rsa_exponent_hex,
      host_.config.settings.mobile_app_id, host_.config.settings.bydlg_guid};
  if (access_.nativeAuth->beforeSignIn) access_.nativeAuth->beforeSignIn(url, constants);
  // The fallback has to wait outside the catch block, because co_await is not allowed in an
  // exception handler; this flag carries the result out.
  bool answered = false;
  bool ent = false;
  try {
    auto info = co_await pronote::instance(url, access::createNativeFetcher(), constants);
    answered = true;
    ent = info.casURL.has_value();
  } catch (const std::exception&) {
  }
  if (answered) co_return ent;
  try {
    net::FetchRequest request;
    request.url = trimSlashes(url) + "/professeur.html";
    // Following the redirect would hide the 3xx status that the test below relies on.
    request.redirect = "manual";
    auto fetcher = access::createNativeFetcher();
    auto response = co_await fetcher(std::move(request));
    co_return response.status >= 300 && response.status <= 399;
  } catch (const std::exception&) {
  }
  co_return false;
}

// Opens a profile's sealed record, keeping the failure count in step: the lock is checked first, a
// wrong code is counted, and a right one clears the count. The failures it reports are thrown as
// CommandError for the screen to show.
asio::awaitable<json> EntSignIn::openRecord(std::string profileId, std::string code) {
  if (auto lock = lockout_.check(profileId); lock.locked) {
    // Refused without deriving the key: a guess during the lock costs nothing and tells nothing.
    throw host::CommandError(json{{"name", "CodeLockedError"},
                                  {"message", "Trop de tentatives"},
                                  {"remainingMs", lock.remainingMs}});
  }
  const access::Profile* profile = findProfile(profileId, "");
  if (!profile || !profile->automationBlob || !profile->autoFillENT)
    fail("Ce profil n'a pas de code secret configuré");
  // Copied before the suspension below, during which the profile list may change and leave the
  // pointer dangling.
  const access::AutomationBlob blob = *profile->automationBlob;
  std::optional<json> record;
  try {
    // The key derivation runs on the worker pool; a named local, as temporaries inside a
    // co_await expression are not safe with GCC 12.
    auto task = openOnPool(blob, code);
    record = co_await asio::co_spawn(host_.core.workers(), std::move(task), asio::use_awaitable);
  } catch (const CodeIncorrect&) {
  }
  // Only CodeIncorrect leads here. Another exception, such as a failed key derivation, passes
  // through without costing the teacher a try.
  if (!record) {
    const LockoutRecord counted = lockout_.recordFailure(profileId);
    json error{{"name", "CodeError"},
               {"message", kCodeIncorrect},
               {"attemptsLeft", std::max(0, kMaxCodeAttempts - counted.attempts)},
               {"locked", counted.lockedUntil.has_value()}};
    if (counted.lockedUntil) error["remainingMs"] = kCodeLockMs;
    throw host::CommandError(error);
  }
  lockout_.clear(profileId);
  co_return *record;
}

json EntSignIn::lockState(const std::string& profileId) {
  // Not a pure query: check erases an expired lock, so asking for the state can also reset the
  // count.
  const LockState state = lockout_.check(profileId);
  return json{{"locked", state.locked}, {"remainingMs", state.remainingMs}};
}

asio::awaitable<access::NativeLoginResult> EntSignIn::openSession(
    std::string address, std::string html, std::string deviceUUID, bool knownDevice,
    std::optional<std::string> navigator, std::string pin) {
  // Carries the pending security step out of the handler, where co_await is not allowed.
  std::optional<access::PendingSecurity> pending;
  try {
    co_return co_await access_.nativeAuth->nativeLoginWithCAS(address, std::move(html), deviceUUID,
                                                              knownDevice, navigator);
  } catch (access::NativeSecurityError& e) {
    // Completed here when Pronote asks for no PIN or the record holds one; else the screen asks.
    if (e.pending.securityModal.shouldEnterPIN && pin.empty()) throw;
    pending = e.pending;
  }
  std::optional<std::string> given;
  // A stored PIN is sent only when Pronote asks for one; otherwise given stays empty, even if the
  // record holds a PIN.
  if (pending->securityModal.shouldEnterPIN) given = pin;
  co_return co_await access_.nativeAuth->nativeCompleteSecurity(std::move(*pending),
                                                                std::move(given));
}

// Drives a sign-in from start to end: unseal the stored steps if a code came with a profile, run
// the window until finish is called, open the Pronote session from the captured page, then store
// or hold the steps. Errors leave as CommandError wherever the screen must react, including the
// request for a PIN.
asio::awaitable<json> EntSignIn::signIn(EntRequest request) {
  std::shared_ptr<host::SignInWindow> window = this->window();
  if (!window) fail(kNoWindow);
  const std::string address = request.url;
  const std::string startUrl = trimSlashes(address) + "/professeur.html";
  if (!net::web_origin(startUrl)) fail("Adresse Pronote invalide");
  {
    pronote::ServiceConstants unused;
    if (access_.nativeAuth->beforeSignIn) access_.nativeAuth->beforeSignIn(address, unused);
  }

  json record = json::object();
  const bool replay = request.profileId && request.code;
  if (replay) {
    std::string profileId = *request.profileId;
    std::string code = *request.code;
    // A wrong code or a lock throws here, before the running attempt is superseded and before a
    // window opens.
    record = co_await openRecord(std::move(profileId), std::move(code));
  }
  const access::Profile* profile = findProfile(request.profileId, address);
  // The profile's values are copied out now, because the pointer may no longer be valid after the
  // long wait on the window.
  const std::string knownDevice = profile ? profile->deviceUUID : std::string();
  const std::optional<std::string> navigator =
      profile ? profile->navigatorIdentifier : std::nullopt;
  const std::optional<std::string> profileId =
      profile ? std::optional<std::string>(profile->id) : std::nullopt;

  // A newer attempt supersedes the running one.
  if (current_ && !current_->done) finish(*current_, std::nullopt, std::string(kCancelled));
  auto attempt = std::make_shared<Attempt>(host_.core.context().get_executor(), nextAttempt_++);
  attempt->address = address;
  // Without a replay the plan is empty, which also tells the login script that there is nothing to
  // fill in.
  attempt->plan = ReplayPlan(replay ? record.value("entFormSteps", json::array()) : json::array());
  current_ = attempt;
  // Steps left from an earlier sign-in that never received a code are dropped, so they cannot be
  // saved under this one.
  pendingSteps_.reset();

  host::log_info("[CAS] open_cas_webview called. start_url=" + withoutQuery(startUrl) +
                 ", incognito=false");
  progress(*attempt, 5, "Ouverture de l'ENT...");
  window->open(host::SignInWindowSpec{
      .attempt = attempt->id,
      .start_url = startUrl,
      .script =
          buildLoginScript(address, host_.config.settings.pronote_domain, !attempt->plan.empty()),
      .page_hook = kStartHookScript,
      .user_agent = host_.config.main_window.user_agent,
      .incognito = false});

  // A hidden window that has produced nothing after a while is shown to the teacher.
  std::weak_ptr<Attempt> weak = attempt;
  attempt->reveal.expires_after(kHiddenLimit);
  // Holds the attempt weakly because the timer is a member of it: a shared pointer here would keep
  // the attempt alive through its own timer. An error code means that finish cancelled the wait.
  attempt->reveal.async_wait([this, weak](std::error_code ec) {
    auto a = weak.lock();
    if (ec || !a || a->done || a->shown) return;
    host::log_info("[CAS] No result after 30 s: showing the sign-in window");
    showWindow(a->id);
  });

  std::error_code woken;  // the timer is cancelled when the attempt ends
  // Cancellation is the normal way to wake up here; redirect_error stores it in woken instead of
  // throwing it.
  co_await attempt->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  // When a newer attempt has taken over, current_ belongs to it and must be left alone.
  if (current_ == attempt) current_.reset();
  if (attempt->html) window->close(attempt->id);
  if (!attempt->html) fail(attempt->error.value_or(kCancelled));

  progress(*attempt, 85, "Création de la session Pronote...");
  // An unknown device gets a new identifier, while knownDevice stays empty so that openSession is
  // told the device is new.
  const std::string deviceUUID = knownDevice.empty() ? access::newUuid() : knownDevice;
  const std::string pin = record.value("pronotePin", std::string());
  const json captured = attempt->captured;
  const std::uint64_t attemptId = attempt->id;
  std::string html = std::move(*attempt->html);
  // What is needed later has been copied or moved out, so the attempt can be released before the
  // session opens.
  attempt.reset();
  // Kept before the session opens, so that a PIN asked on the screen can still save them.
  if (request.automation && !replay && !captured.empty())
    pendingSteps_ = PendingSteps{address, captured, "", attemptId};

  // Captures by value, and openSession takes its arguments by value, so the coroutine owns its
  // data whatever becomes of this lambda or of signIn's locals.
  access::SignIn open = [this, address, html, deviceUUID, knownDevice, navigator, pin]() {
    return openSession(address, html, deviceUUID, !knownDevice.empty(), navigator, pin);
  };
  json state;
  std::optional<json> securityDemand;
  try {
    state = co_await access::adoptSignIn(access_, std::move(open), std::nullopt);
  } catch (const host::CommandError& e) {
    // A pendingId marks an error that is really a request for the PIN; every other CommandError
    // goes on to the caller unchanged.
    if (!e.error().contains("pendingId")) throw;
    securityDemand = e.error();
  }
  if (securityDemand) {
    // The screen asks for the PIN; signin_complete_security finishes this attempt.
    (*securityDemand)["attempt"] = attemptId;
    // Remembers which attempt the pending demand belongs to, the number that the securityCompleted
    // callback compares before it keeps the PIN.
    access_.pendingAttempts[securityDemand->value("pendingId", std::string())] = attemptId;
    throw host::CommandError(*securityDemand);
  }

  bool needsCode = false;
  // Three endings. A replay that captured something reseals the record if it changed; a first
  // capture with a code is saved at once; a first capture without a code sets needsCode and waits
  // for saveAutomation.
  if (replay && profileId && !captured.empty()) {
    // Fresh captures win: a changed ENT password typed during this sign-in replaces the old one.
    json steps = record.value("entFormSteps", json::array());
    json merged = mergeSteps(steps, captured);
    // An unchanged list leaves the stored blob as it is and avoids another key derivation.
    if (merged != steps) {
      json updated = automationRecord(std::move(merged), pin);
      std::string code = *request.code;
      co_await storeForAddress(address, std::move(updated), std::move(code));
    }
  } else if (pendingSteps_ && request.code) {
    std::string code = *request.code;
    co_await saveAutomation(std::move(code));
  } else if (pendingSteps_) {
    needsCode = true;
  }
  // Emitted directly rather than through progress, since the attempt object has already been
  // released.
  host_.events.emit("signin-progress",
                    json{{"attempt", attemptId}, {"percent", 100}, {"text", "Finalisation..."}});
  co_return json{{"attempt", attemptId},
                 {"state", access_.auth->snapshot()},
                 {"needsCode", needsCode},
                 {"stepsCaptured", captured.size()}};
}

// Seals the record and writes it to the profile of this address. An exact match, trailing slashes
// aside, is preferred; failing that, the first profile whose address is a prefix of this one, or
// the reverse, is taken. Without a match nothing is stored and the call fails.
asio::awaitable<void> EntSignIn::storeForAddress(std::string address, json record,
                                                 std::string code) {
  auto task = sealOnPool(record, code);
  access::AutomationBlob blob =
      co_await asio::co_spawn(host_.core.workers(), std::move(task), asio::use_awaitable);
  const std::string wanted = trimSlashes(address);
  const access::Profile* target = nullptr;
  // The search comes after the sealing so that no pointer into the profile list is held across the
  // suspension.
  for (const auto& p : access_.auth->profiles()) {
    if (trimSlashes(p.pronoteUrl) == wanted) {
      target = &p;
      break;
    }
  }
  if (!target) {
    for (const auto& p : access_.auth->profiles()) {
      // The empty check matters because every text starts with the empty string, so a profile
      // without an address would match anything. As an example, a profile ending in "/pronote"
      // matches an address ending in "/pronote/professeur.html".
      if (!p.pronoteUrl.empty() &&
          (address.starts_with(p.pronoteUrl) || p.pronoteUrl.starts_with(address))) {
        target = &p;
        break;
      }
    }
  }
  if (!target) {
    host::log_warning("[CAS] No profile for the recorded sign-in: nothing stored");
    fail("Aucun compte pour enregistrer la connexion automatique");
  }
  // The steps and the PIN now travel inside the blob, so their separate fields are set to null in
  // the same update.
  const bool stored = access_.auth->updateProfile(target->id, json{{"automationBlob", blob},
                                                                  {"autoFillENT", true},
                                                                  {"entFormSteps", nullptr},
                                                                  {"pronotePin", nullptr}});
  // Kept for this run only: the next start would not find it, which the teacher must know.
  if (!stored) fail(access_.auth->profileSaveError().value_or("Impossible d'enregistrer le compte"));
}

asio::awaitable<json> EntSignIn::saveAutomation(std::string code) {
  if (!pendingSteps_) fail("Aucune étape ENT capturée");
  PendingSteps pending = std::move(*pendingSteps_);
  // Emptied before the suspension below, so that a second call made during the sealing fails
  // instead of storing the same steps twice.
  pendingSteps_.reset();
  json record = automationRecord(pending.steps, pending.pin);
  co_await storeForAddress(pending.address, std::move(record), std::move(code));
  co_return access_.auth->snapshot();
}

json EntSignIn::removeAutomation(const std::string& profileId) {
  const std::string id = profileId;  // the caller's text may live in the list replaced below
  access_.auth->updateProfile(id, json{{"automationBlob", nullptr},
                                       {"autoFillENT", false},
                                       {"entFormSteps", nullptr},
                                       {"pronotePin", nullptr}});
  // Failures counted against the removed code must not weigh on the next one.
  lockout_.clear(id);
  return access_.auth->snapshot();
}

void EntSignIn::forgetProfile(const std::string& profileId) {
  lockout_.clear(profileId);
}

void EntSignIn::clearSiteData() {
  if (auto window = this->window()) window->clear_site_data();
}

void EntSignIn::cancel() {
  if (current_ && !current_->done) {
    const std::uint64_t id = current_->id;
    // Ended before the window is closed, so a window_closed call caused by the closing finds no
    // running attempt.
    finish(*current_, std::nullopt, std::string(kCancelled));
    if (auto window = this->window()) window->close(id);
  }
}

// Turns the window's log lines into progress shown to the teacher. The match is on wording, so
// these texts must stay in step with the messages the window sends.
void EntSignIn::windowLog(std::uint64_t id, const std::string& message) {
  Attempt* attempt = running(id);
  if (!attempt) return;
  host::log_info("[CAS WebView] " + message);
  if (message.starts_with("Page loaded:")) {
    static const int percents[] = {15, 25, 40, 55, 65};
    static const char* texts[] = {"Chargement de l'ENT...", "Navigation...", "Authentification...",
                                  "Redirection...", "Redirection..."};
    // Counts page loads from 0: the first shows 15, the fifth 65, and the sixth and later ones
    // stay at 70.
    const int n = attempt->pages++;
    progress(*attempt, n < 5 ? percents[n] : 70, n < 5 ? texts[n] : "Redirection...");
  } else if (message.starts_with("Replaying form:") || message.starts_with("Auto-submitting")) {
    progress(*attempt, 45, "Authentification...");
  } else if (message.find("CAS session captured") != std::string::npos) {
    progress(*attempt, 80, "Session obtenue");
  } else if (message.find("Showing CAS WebView") != std::string::npos) {
    progress(*attempt, 35, "En attente de l'authentification...");
  }
}

void EntSignIn::stepCaptured(std::uint64_t id, const json& step) {
  Attempt* attempt = running(id);
  if (!attempt) return;
  auto valid = validStep(step);
  if (!valid) {
    host::log_warning("[CAS] Unreadable step ignored");
    return;
  }
  // Logs the signature only, since a step can hold the ENT password.
  host::log_info("[CAS] Form step captured: " + valid->value("signature", std::string()));
  attempt->captured.push_back(std::move(*valid));
}

void EntSignIn::replayFailed(std::uint64_t id, const std::string& reason) {
  // Only logged: the attempt goes on, and its window can still lead to a session.
  if (running(id)) host::log_warning("[CAS] Replay failed: " + reason);
}

void EntSignIn::sessionCaptured(std::uint64_t id) {
  Attempt* attempt = running(id);
  if (!attempt) return;
  attempt->captureRequested = true;
  tryCapture(*attempt);
}

// Called from both sessionCaptured and page_loaded, because the signal and the page may come in
// either order; the call that finds both present ends the attempt.
void EntSignIn::tryCapture(Attempt& attempt) {
  if (!attempt.captureRequested || !attempt.pronotePage) return;
  host::log_info("[CAS] Session HTML captured, length=" +
                 std::to_string(attempt.pronotePage->body.size()));
  // The body is moved into the attempt's result, so its length has to be logged beforehand.
  finish(attempt, std::move(attempt.pronotePage->body), std::nullopt);
}

void EntSignIn::showWindow(std::uint64_t id) {
  Attempt* attempt = running(id);
  if (!attempt) return;
  // Keeps the reveal timer from showing the window a second time.
  attempt->shown = true;
  host::log_info("[CAS] show_cas_webview called");
  if (auto window = this->window()) window->show(id);
}

// Answers the window's question about a form: an object with step when one is to be filled in, an
// object with repeated when its step was already used, and null when there is nothing to replay.
json EntSignIn::replayStep(std::uint64_t id, const std::string& url, const std::string& signature) {
  Attempt* attempt = running(id);
  if (!attempt) return nullptr;
  auto taken = attempt->plan.takeForm(url, signature);
  switch (taken.outcome) {
    case ReplayPlan::Outcome::Step:
      return json{{"step", std::move(taken.step)}};
    case ReplayPlan::Outcome::AlreadyReplayed:
      // A form that returns after its replay suggests the ENT refused it, so it is not submitted
      // again, which could otherwise loop.
      host::log_warning("[CAS] The ENT showed a replayed form again: the teacher signs in by hand");
      return json{{"repeated", true}};
    case ReplayPlan::Outcome::None:
      break;
  }
  return nullptr;
}

json EntSignIn::replayClicks(std::uint64_t id, const std::string& url) {
  Attempt* attempt = running(id);
  // An empty array rather than null, so the caller receives a list in both cases.
  if (!attempt) return json::array();
  return attempt->plan.takeClicks(url);
}

void EntSignIn::window_closed(std::uint64_t id) {
  // Exactly one cancellation: an attempt already ended is left as it ended.
  if (Attempt* attempt = running(id)) finish(*attempt, std::nullopt, std::string(kCancelled));
}

void EntSignIn::page_failed(std::uint64_t id, const std::string& url, const std::string& reason) {
  Attempt* attempt = running(id);
  if (!attempt) return;
  host::log_warning("[CAS] Page failed to load: " + withoutQuery(url));
  finish(*attempt, std::nullopt,
         "Impossible d'ouvrir la page de l'ENT (" + withoutQuery(url) + ")");
}

void EntSignIn::page_loaded(std::uint64_t id, host::LoadedPage page) {
  Attempt* attempt = running(id);
  if (!attempt) return;
  const bool pronote = isPronotePage(page.url, attempt->address);
  // A 401 page with a login form lets the attempt continue, since it can still be filled in, while
  // a 500 page without a form ends it.
  const bool hasForm =
      page.body.find("<form") != std::string::npos || page.body.find("<FORM") != std::string::npos;
  // An error page with nothing to fill in, or a Pronote page that opens no session, would keep
  // the hidden window waiting forever: its own message ends the attempt.
  if ((page.status >= 400 && !hasForm) ||
      (pronote && page.body.find("Start(") == std::string::npos)) {
    std::string message = pageMessage(page.body);
    if (message.empty()) message = "Erreur " + std::to_string(page.status);
    finish(*attempt, std::nullopt, message);
    return;
  }
  // Other pages along the way, such as the ENT's own, need no action here.
  if (!pronote) return;
  attempt->pronotePage = std::move(page);
  tryCapture(*attempt);
}

}  // namespace brivel::signin
