// An ENT sign-in: the sign-in window on the school's teacher page, the login-page script's reports,
// the Pronote session opened from the captured page, and the automation record that lets the
// next sign-in replay the teacher's steps. Everything secret stays here: the interface learns
// states and counts only, and a page of the window receives a recorded step only on the origin it
// was recorded on, one at a time, once per attempt.
//
// Runs on the core thread; the window reports through host::SignInWindowEvents, posted there.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "access/access_commands.hpp"
#include "host/host.hpp"
#include "host/signin_window.hpp"
#include "signin/code_lockout.hpp"
#include "signin/ent_steps.hpp"

namespace brivel::signin {

using json = nlohmann::json;

inline constexpr const char* kCancelled = "Authentification annulée";
inline constexpr const char* kNoWindow =
    "La connexion par l'ENT n'est possible que dans l'application de bureau";
inline constexpr std::chrono::seconds kHiddenLimit{30};

struct EntRequest {
  std::string url;
  std::optional<std::string> profileId;
  // Record the teacher's steps for later sign-ins.
  bool automation = false;
  // With profileId: the code that opens the profile's record (replayed sign-in). Without: the
  // code to seal newly recorded steps with.
  std::optional<std::string> code;
};

class EntSignIn : public host::SignInWindowEvents {
 public:
  EntSignIn(host::Host& host, access::AccessContext& access, CodeLockout& lockout);
  ~EntSignIn() override;

  // Whether the instance signs in through an ENT; never fails.
  asio::awaitable<bool> detectEnt(std::string url);
  // One ENT sign-in; a newer one supersedes it. Returns {attempt, state, needsCode,
  // stepsCaptured}.
  asio::awaitable<json> signIn(EntRequest request);
  // Ends the running attempt as cancelled.
  void cancel();

  // The secret-code check of a profile's record, counted against the lockout. The key
  // derivation runs off the core thread. Returns the record; throws CommandError otherwise.
  asio::awaitable<json> openRecord(std::string profileId, std::string code);
  json lockState(const std::string& profileId);
  // Seals the steps recorded by the last sign-in with `code` for its profile.
  asio::awaitable<json> saveAutomation(std::string code);
  void skipAutomation() { pendingSteps_.reset(); }
  json removeAutomation(const std::string& profileId);
  // A profile was removed or everybody signed out: its lock counts go, and the window's cookies.
  void forgetProfile(const std::string& profileId);
  void clearSiteData();

  // Commands of the sign-in window, for the attempt the window was opened for.
  void windowLog(std::uint64_t attempt, const std::string& message);
  void stepCaptured(std::uint64_t attempt, const json& step);
  void replayFailed(std::uint64_t attempt, const std::string& reason);
  void sessionCaptured(std::uint64_t attempt);
  void showWindow(std::uint64_t attempt);
  json replayStep(std::uint64_t attempt, const std::string& url, const std::string& signature);
  json replayClicks(std::uint64_t attempt, const std::string& url);

  // host::SignInWindowEvents
  void window_closed(std::uint64_t attempt) override;
  void page_failed(std::uint64_t attempt, const std::string& url,
                   const std::string& reason) override;
  void page_loaded(std::uint64_t attempt, host::LoadedPage page) override;

  std::uint64_t currentAttempt() const;
  // The desktop's sign-in window, from any thread; none under --serve.
  void setWindow(std::shared_ptr<host::SignInWindow> window);
  std::shared_ptr<host::SignInWindow> window() const;

 private:
  struct Attempt;
  struct PendingSteps {
    std::string address;
    json steps;
    std::string pin;  // the security PIN typed on the screen for this sign-in
    std::uint64_t attempt = 0;
  };

  Attempt* running(std::uint64_t attempt);
  void finish(Attempt& attempt, std::optional<std::string> html, std::optional<std::string> error);
  void progress(Attempt& attempt, int percent, const std::string& text);
  void tryCapture(Attempt& attempt);
  asio::awaitable<access::NativeLoginResult> openSession(std::string address, std::string html,
                                                         std::string deviceUUID, bool knownDevice,
                                                         std::optional<std::string> navigator,
                                                         std::string pin);
  asio::awaitable<void> storeForAddress(std::string address, json record, std::string code);
  const access::Profile* findProfile(const std::optional<std::string>& id,
                                     const std::string& address) const;

  host::Host& host_;
  access::AccessContext& access_;
  mutable std::mutex windowMutex_;
  std::shared_ptr<host::SignInWindow> window_;
  CodeLockout& lockout_;
  std::shared_ptr<Attempt> current_;
  std::uint64_t nextAttempt_ = 1;
  std::optional<PendingSteps> pendingSteps_;
};

// Registers the ENT sign-in commands: the main window's signin_* commands and the sign-in
// window's own, which are accepted from that window only.
void register_signin_commands(host::Host& host, EntSignIn& signin);

}  // namespace brivel::signin
