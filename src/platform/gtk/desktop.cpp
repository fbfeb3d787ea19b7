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
#include "host/log.hpp"
#include "platform/bridge.hpp"
#include "platform/gtk/ui_queue.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/platform.hpp"

namespace brivel::platform {

namespace {

using gtk::UiQueue;
using gtk::WebWindow;

class Desktop {
 public:
  Desktop(host::Host& host, const RunOptions& options)
      : host_(host), options_(options), queue_(UiQueue::create()) {
    context_ = gtk::create_web_context(host_, false);
    subscription_ = host_.events.subscribe(
        [this, queue = queue_](const std::string& name, const json& payload) {
          queue->post([this, script = emit_script(name, payload)] {
            for (auto& [id, window] : windows_) window->evaluate(script);
          });
        });
  }

  ~Desktop() {
    host_.events.unsubscribe(subscription_);
    queue_->close();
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

 private:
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

  void closed(std::uint64_t id) {
    windows_.erase(id);
    // The program ends with its last window.
    if (windows_.empty()) quit(exit_code_);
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
      if (options_.exit_after_load && window->label() == host::kMainWindow) quit(0);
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

  host::Host& host_;
  RunOptions options_;
  std::shared_ptr<UiQueue> queue_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::uint64_t, std::unique_ptr<WebWindow>> windows_;
  std::uint64_t next_id_ = 1;
  int subscription_ = 0;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::atomic<bool> ready_reported_{false};
};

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
