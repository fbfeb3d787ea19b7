// The ENT sign-in window as the core sees it. Only the desktop backend has one; the sign-in code
// drives it through this seam and hears back through SignInWindowEvents, on the core thread.
// Every report carries the attempt the window was opened for, so a late report of an earlier
// window never ends a newer attempt.
#pragma once

#include <cstdint>
#include <string>

namespace brivel::host {

struct SignInWindowSpec {
  std::uint64_t attempt = 0;
  std::string start_url;
  // Runs in a script world of its own at the creation of every main-frame document; the only
  // code that can reach the program's commands from this window.
  std::string script;
  // Runs in the page's own world before its scripts; holds nothing secret.
  std::string page_hook;
  std::string user_agent;
  bool incognito = false;
};

// A main-frame page of the window that finished loading, as the server sent it.
struct LoadedPage {
  std::string url;
  int status = 0;
  std::string body;
};

class SignInWindowEvents {
 public:
  virtual ~SignInWindowEvents() = default;
  // The window is gone, whatever closed it.
  virtual void window_closed(std::uint64_t attempt) = 0;
  // The main frame could not load `url` (network or TLS failure).
  virtual void page_failed(std::uint64_t attempt, const std::string& url,
                           const std::string& reason) = 0;
  virtual void page_loaded(std::uint64_t attempt, LoadedPage page) = 0;
};

// Safe to call from any thread; the work is done on the user-interface thread.
class SignInWindow {
 public:
  virtual ~SignInWindow() = default;
  // Closes any earlier sign-in window (its closing is reported) and opens a hidden one.
  virtual void open(SignInWindowSpec spec) = 0;
  virtual void show(std::uint64_t attempt) = 0;
  virtual void close(std::uint64_t attempt) = 0;
  // Forgets the window's cookies and other site data, so a stale ENT session does not sign the
  // next person in.
  virtual void clear_site_data() = 0;
};

}  // namespace brivel::host
