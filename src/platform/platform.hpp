// The window-system backends behind one small interface: the GTK/WebKitGTK desktop window and the
// loopback HTTP transport used by browsers in end-to-end tests. Both serve the embedded interface
// and carry commands and events between its pages and the host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/host.hpp"
#include "host/signin_window.hpp"

namespace brivel::platform {

struct RunOptions {
  // Ends the program with status 0 once the interface reports it has loaded.
  bool exit_after_load = false;
  // Loopback transport only: the port to listen on, 0 for any free port.
  std::uint16_t port = 0;
  // Desktop only: the ENT sign-in code hears the sign-in window's reports (on the core thread)
  // and is handed the window when the backend starts (none again when it ends).
  host::SignInWindowEvents* signin_events = nullptr;
  std::function<void(std::shared_ptr<host::SignInWindow>)> signin_window_ready;
  // Desktop only, for the tests of the real window: the body of an async function run in the main
  // window once the interface reports it has loaded. Its answer goes to stdout as one JSON line and
  // the program ends with status 0 (1 when the script throws). Empty: none.
  std::string window_probe;
};

// Opens the main window and runs the user-interface loop until the last window closes. Without a
// display or web engine, writes one line to stderr and returns 1. Expects `host.core` started.
int run_gtk(host::Host& host, const RunOptions& options);

// Serves the interface and the bridge on 127.0.0.1; the first stdout line is the page address
// with its access token. Returns when the server stops. Expects `host.core` started.
int run_serve(host::Host& host, const RunOptions& options);

// What a window needs at creation.
struct WindowOptions {
  std::string label;
  std::string title;
  int width = 1024;
  int height = 768;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  std::string user_agent;
  // A private web-view profile discarded with the window.
  bool incognito = false;
};

// One web-view window. Every member is called on the user-interface thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void load(const std::string& url) = 0;
  virtual void evaluate(const std::string& script) = 0;
  // Runs `script` at the creation of every document of the main frame, before its own scripts.
  virtual void add_document_start_script(const std::string& script) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void close() = 0;

  // A message posted by a page of the window (the bridge's JSON text).
  std::function<void(const std::string& message)> on_message;
  // Called once when the window is gone, whatever closed it.
  std::function<void()> on_destroyed;
};

}  // namespace brivel::platform
