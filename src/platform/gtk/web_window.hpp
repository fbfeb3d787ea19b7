// One GTK window holding a WebKitGTK web view, and the web contexts that serve the program's own
// pages from the "brivel://app/" origin.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "platform/bridge.hpp"
#include "platform/platform.hpp"

namespace brivel::platform::gtk {

using platform::kAppOrigin;
// Name of the script message handler: window.webkit.messageHandlers.brivel.
inline constexpr char kMessageHandler[] = "brivel";

// Whether an address is one of the program's own pages (brivel://app/...).
bool is_program_page(std::string_view uri);

// A web context whose "brivel" scheme answers from host.assets (with the files' own headers).
// Persistent: web data (local storage, cookies, cache) kept under host.config.data_dir; ephemeral:
// kept in memory only. `host` must outlive the context.
WebKitWebContext* create_web_context(host::Host& host, bool ephemeral);

class WebWindow : public Window {
 public:
  WebWindow(const WindowOptions& options, WebKitWebContext* context);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  void load(const std::string& url) override;
  void evaluate(const std::string& script) override;
  void add_document_start_script(const std::string& script) override;
  void show() override;
  void focus() override;
  void close() override;

  // Runs `body` as an async function in the page and hands over its settled answer as JSON text
  // (ok), or the failure's message.
  void call_async(const std::string& body, std::function<void(bool ok, std::string)> done);
  // The address of the page shown now (empty before the first load).
  std::string uri() const;
  // The page could not be loaded or its web process ended.
  std::function<void(const std::string& reason)> on_failure;
  // The window manager asks the window to close (its close button); false keeps the window open.
  // Unset: the window closes. close() does not ask.
  std::function<bool()> on_close_request;

 private:
  static void handle_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer self);
  static void handle_destroy(GtkWidget*, gpointer self);
  static gboolean handle_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean handle_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                     gpointer self);
  static gboolean handle_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self);
  static void handle_process_end(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer self);

  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool closing_ = false;
};

}  // namespace brivel::platform::gtk
