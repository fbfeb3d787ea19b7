// The desktop backend: GTK main loop, the program's windows, and the bridge between their pages and
// the host. Everything here runs on the GTK thread except the core's completions, which come back
// through the UI queue.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "host/config.hpp"
#include <asio/post.hpp>
#include "host/log.hpp"
#include "platform/bridge.hpp"

#include "platform/gtk/signin_view.hpp"
#include "platform/gtk/ui_queue.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/platform.hpp"

namespace brivel::platform {

namespace {

// How long the main window waits for its page to answer a close request: a page that does not
// answer in time (hung, or its web process gone) never keeps the window open.
constexpr guint kCloseAnswerMs = 3000;

using gtk::SignInView;
using gtk::UiQueue;
using gtk::WebWindow;

class Desktop;

// The core's handle on the sign-in window: every request goes to the user-interface thread.
class DesktopSignInWindow : public host::SignInWindow {
 public:
  DesktopSignInWindow(std::shared_ptr<UiQueue> queue, Desktop* desktop)
      : queue_(std::move(queue)), desktop_(desktop) {}
  void open(host::SignInWindowSpec spec) override;
  void show(std::uint64_t attempt) override;
  void close(std::uint64_t attempt) override;
  void clear_site_data() override;

 private:
  std::shared_ptr<UiQueue> queue_;
  Desktop* desktop_;
};

class Desktop {
 public:
  Desktop(host::Host& host, const RunOptions& options)
      : host_(host), options_(options), queue_(UiQueue::create()) {
    context_ = gtk::create_web_context(host_, false);
    signin_context_ = host_.config.data_dir.empty()
                          ? webkit_web_context_new_ephemeral()
                          : gtk::create_signin_context(host_.config.data_dir / "signin");
    if (options_.signin_window_ready)
      options_.signin_window_ready(std::make_shared<DesktopSignInWindow>(queue_, this));
    subscription_ = host_.events.subscribe(
        [this, queue = queue_](const std::string& name, const json& payload) {
          queue->post([this, script = emit_script(name, payload)] {
            for (auto& [id, window] : windows_) {
              if (gtk::is_program_page(window->uri())) window->evaluate(script);
            }
          });
        });
  }

  ~Desktop() {
    if (close_timer_ != 0) g_source_remove(close_timer_);
    host_.events.unsubscribe(subscription_);
    if (options_.signin_window_ready) options_.signin_window_ready(nullptr);
    queue_->close();
    if (signin_) signin_->on_destroyed = nullptr;
    signin_.reset();
    g_object_unref(signin_context_);
    for (auto& [id, window] : windows_) window->on_destroyed = nullptr;
    windows_.clear();
    g_object_unref(context_);
  }

  int run() {
    const auto& config = host_.config.main_window;
    WindowOptions main{.label = config.label,
                       .title = config.title,
                       .width = config.width,
                       .height = config.height,
                       .min_width = config.min_width,
                       .min_height = config.min_height,
                       .visible = true,
                       .user_agent = config.user_agent,
                       .incognito = config.incognito};
    auto& window = open(main);
    window.load(std::string(gtk::kAppOrigin) + "/index.html");
    window.focus();
    gtk_main();
    return exit_code_;
  }

  // Sign-in window requests, on the user-interface thread.
  void open_signin(host::SignInWindowSpec spec) {
    if (signin_) {
      host::log_info("[CAS] Closing leftover cas-login window");
      close_signin(signin_attempt_);
    }
    const std::uint64_t attempt = spec.attempt;
    signin_ = std::make_unique<SignInView>(spec, signin_context_);
    signin_attempt_ = attempt;
    SignInView* view = signin_.get();
    view->on_call = [this, attempt](const std::string& text, SignInView::Respond respond) {
      signin_call(attempt, text, std::move(respond));
    };
    view->on_destroyed = [this, attempt, view] {
      report([attempt](host::SignInWindowEvents& e) { e.window_closed(attempt); });
      // The view is still running its own signal handler: drop it afterwards.
      queue_->post([this, view] {
        if (signin_.get() == view) signin_.reset();
        if (windows_.empty()) quit(exit_code_);
      });
    };
    view->on_failure = [this, attempt](const std::string& url, const std::string& reason) {
      host::log_warning("[CAS] page failed to load: " + reason);
      report([attempt, url, reason](host::SignInWindowEvents& e) {
        e.page_failed(attempt, url, reason);
      });
    };
    view->on_loaded = [this, attempt](host::LoadedPage page) {
      auto shared = std::make_shared<host::LoadedPage>(std::move(page));
      report([attempt, shared](host::SignInWindowEvents& e) {
        e.page_loaded(attempt, std::move(*shared));
      });
    };
    host::log_info("[CAS] WebView window created successfully (hidden)");
  }

  void show_signin(std::uint64_t attempt) {
    if (!signin_ || signin_attempt_ != attempt) {
      host::log_warning("[CAS] show_cas_webview: no window found with label 'cas-login'");
      return;
    }
    signin_->show();
    host::log_info("[CAS] WebView shown and focused");
  }

  void close_signin(std::uint64_t attempt) {
    if (!signin_ || signin_attempt_ != attempt) return;
    // Destroyed at once, so that a new window never meets the old one; its closing is reported.
    auto view = std::move(signin_);
    auto destroyed = std::move(view->on_destroyed);
    view.reset();
    if (destroyed) destroyed();
  }

  void clear_signin_data() { SignInView::clear_site_data(signin_context_); }

 private:
  // Runs `what` on the core thread with the sign-in code's listener, when there is one.
  template <class F>
  void report(F what) {
    host::SignInWindowEvents* events = options_.signin_events;
    if (!events) return;
    asio::post(host_.core.context(), [events, what = std::move(what)]() mutable { what(*events); });
  }

  void signin_call(std::uint64_t attempt, const std::string& text, SignInView::Respond respond) {
    PageCall request;
    try {
      request = parse_call(json::parse(text));
    } catch (const std::exception& e) {
      respond(false, std::string("Invalid call: ") + e.what());
      return;
    }
    // The attempt comes from the window the call came from, never from the page.
    request.args["attempt"] = attempt;
    host_.core.invoke(
        host_.commands, std::string(host::kSignInWindow), std::move(request.command),
        std::move(request.args),
        [queue = queue_, respond = std::move(respond)](bool ok, json value) mutable {
          queue->post([respond = std::move(respond), ok, value = std::move(value)] {
            respond(ok, ok ? value.dump(-1, ' ', false, json::error_handler_t::replace)
                           : (value.is_string() ? value.get<std::string>() : value.dump()));
          });
        });
  }

  WebWindow& open(const WindowOptions& options) {
    const std::uint64_t id = next_id_++;
    WebKitWebContext* context = context_;
    if (options.incognito) context = gtk::create_web_context(host_, true);
    auto window = std::make_unique<WebWindow>(options, context);
    if (context != context_) g_object_unref(context);  // the web view holds its own reference
    window->on_message = [this, id](const std::string& text) { page_message(id, text); };
    window->on_destroyed = [this, id] {
      // The window object is still running its own signal handler: drop it afterwards.
      queue_->post([this, id] { closed(id); });
    };
    if (options.label == host::kMainWindow)
      window->on_close_request = [this, id] { return close_requested(id); };
    window->on_failure = [this, label = options.label](const std::string& reason) {
      host::log_error("[Window] " + label + ": " + reason);
      if (options_.exit_after_load && label == host::kMainWindow) {
        std::fprintf(stderr, "brivel: the interface did not load (%s)\n", reason.c_str());
        quit(1);
      }
    };
    auto& ref = *window;
    windows_.emplace(id, std::move(window));
    return ref;
  }

  // The window manager asks the main window to close. Its page decides (it may hold unsaved
  // edits): "window-close-requested" goes to it and the window stays until it answers.
  bool close_requested(std::uint64_t id) {
    WebWindow* window = find(id);
    if (!window || !interface_loaded_) return true;
    if (close_timer_ != 0) return false;  // already asked
    window->evaluate(emit_script("window-close-requested", json::object()));
    close_window_ = id;
    close_timer_ = g_timeout_add(kCloseAnswerMs, close_unanswered, this);
    return false;
  }

  static gboolean close_unanswered(gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    desktop->close_timer_ = 0;
    host::log_warning("[Window] the page did not answer the close request; closing");
    if (WebWindow* window = desktop->find(desktop->close_window_)) window->close();
    return G_SOURCE_REMOVE;
  }

  // The page's answer: close now, or stay (it asks the teacher, and answers again to close).
  void close_reply(WebWindow& window, bool close) {
    if (close_timer_ != 0) g_source_remove(close_timer_);
    close_timer_ = 0;
    if (close) window.close();
  }

  void closed(std::uint64_t id) {
    auto it = windows_.find(id);
    const bool main = it != windows_.end() && it->second->label() == host::kMainWindow;
    if (it != windows_.end()) windows_.erase(it);
    // A hidden sign-in window must not keep an invisible program alive: closing the main window
    // closes it and ends the program.
    if (main && signin_) close_signin(signin_attempt_);
    // The program ends with its last window.
    if (windows_.empty() && !signin_) quit(exit_code_);
  }

  void quit(int code) {
    exit_code_ = code;
    if (!quitting_) {
      quitting_ = true;
      gtk_main_quit();
    }
  }

  WebWindow* find(std::uint64_t id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void page_message(std::uint64_t id, const std::string& text) {
    WebWindow* window = find(id);
    if (!window) return;
    // The main window speaks for the program only while it shows the program's own pages.
    if (window->label() == host::kMainWindow && !gtk::is_program_page(window->uri())) {
      host::log_warning("[Window] message from a page outside the program ignored");
      return;
    }
    json message = json::parse(text, nullptr, false);
    const std::string kind = message.is_object() ? message.value("kind", "") : "";
    if (kind == "ready") {
      interface_ready(host_, window->label(), ready_reported_);
      if (window->label() != host::kMainWindow) return;
      interface_loaded_ = true;
      if (options_.exit_after_load) quit(0);
      if (!options_.window_probe.empty() && !probe_started_) run_probe(*window);
      return;
    }
    if (kind == "close-reply") {
      // Anything but a yes or no is not an answer: the bounded wait still ends the question.
      auto close = message.find("close");
      if (window->label() == host::kMainWindow && close != message.end() && close->is_boolean())
        close_reply(*window, close->get<bool>());
      return;
    }
    auto call_id = message.is_object() ? message.find("id") : message.end();
    if (kind != "invoke" || call_id == message.end() || !call_id->is_number_unsigned()) {
      host::log_warning("[Window] unreadable message from " + window->label());
      return;
    }
    const auto call = call_id->get<std::uint64_t>();
    PageCall request;
    try {
      request = parse_call(message);
    } catch (const std::exception& e) {
      window->evaluate(reject_script(call, std::string("Invalid call: ") + e.what()));
      return;
    }
    host_.core.invoke(
        host_.commands, window->label(), std::move(request.command), std::move(request.args),
        [this, queue = queue_, id, call](bool ok, json value) {
          queue->post([this, id, call, ok, value = std::move(value)] {
            if (WebWindow* target = find(id)) {
              target->evaluate(ok ? resolve_script(call, value) : reject_script(call, value));
            }
          });
        });
  }

  // The window tests' probe: its answer on stdout, then the program ends.
  void run_probe(WebWindow& window) {
    probe_started_ = true;
    window.call_async(options_.window_probe, [this](bool ok, const std::string& answer) {
      std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "brivel: the window probe failed: ",
                   answer.c_str());
      std::fflush(ok ? stdout : stderr);
      quit(ok ? 0 : 1);
    });
  }

  host::Host& host_;
  RunOptions options_;
  std::shared_ptr<UiQueue> queue_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* signin_context_ = nullptr;
  std::unique_ptr<SignInView> signin_;
  std::uint64_t signin_attempt_ = 0;
  std::map<std::uint64_t, std::unique_ptr<WebWindow>> windows_;
  std::uint64_t next_id_ = 1;
  int subscription_ = 0;
  int exit_code_ = 0;
  bool quitting_ = false;
  bool probe_started_ = false;
  std::atomic<bool> ready_reported_{false};
  // Set once the main window's interface has loaded: before, no page listens for close requests.
  bool interface_loaded_ = false;
  guint close_timer_ = 0;
  std::uint64_t close_window_ = 0;
};

void DesktopSignInWindow::open(host::SignInWindowSpec spec) {
  queue_->post(
      [d = desktop_, spec = std::move(spec)]() mutable { d->open_signin(std::move(spec)); });
}

void DesktopSignInWindow::show(std::uint64_t attempt) {
  queue_->post([d = desktop_, attempt] { d->show_signin(attempt); });
}

void DesktopSignInWindow::close(std::uint64_t attempt) {
  queue_->post([d = desktop_, attempt] { d->close_signin(attempt); });
}

void DesktopSignInWindow::clear_site_data() {
  queue_->post([d = desktop_] { d->clear_signin_data(); });
}

}  // namespace

int run_gtk(host::Host& host, const RunOptions& options) {
  // WebKit's DMA-BUF renderer paints nothing where the display has no usable GPU buffers (virtual
  // displays, some drivers); the shared-memory path works everywhere. A value set by the user wins.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // The desktop pairs the window with the installed com.brivel.app.desktop entry by this name
  // (Wayland application id, X11 WM_CLASS), and the title bar and task switcher show its icon.
  const std::string app_id(host::kIdentifier);
  g_set_prgname(app_id.c_str());
  g_set_application_name(std::string(host::kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "brivel: cannot open a window: no graphical display (DISPLAY or WAYLAND_DISPLAY); "
                 "use --serve to run the interface in a browser\n");
    return 1;
  }
  gtk_window_set_default_icon_name(app_id.c_str());
  Desktop desktop(host, options);
  return desktop.run();
}

}  // namespace brivel::platform
