// The ENT sign-in window of the desktop: a GTK window with a web view showing remote ENT pages.
// The login-page script runs there in a script world of its own, and only that world has the
// message channel to the program: the pages' own scripts can neither call it nor see the script's
// data. Downloads, permission requests and navigation to other schemes than http(s) are refused;
// pop-ups open in the same view.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/signin_window.hpp"

namespace brivel::platform::gtk {

// The sign-in window's own web context: its cookies persist under `dir` (so an ENT session can be
// reused from one sign-in to the next) apart from the program's own pages, so that forgetting
// them leaves the interface's storage alone.
WebKitWebContext* create_signin_context(const std::filesystem::path& dir);

class SignInView {
 public:
  SignInView(const host::SignInWindowSpec& spec, WebKitWebContext* context);
  ~SignInView();
  SignInView(const SignInView&) = delete;
  SignInView& operator=(const SignInView&) = delete;

  void show();
  void close();
  // The window's data manager forgets every cookie and stored item.
  static void clear_site_data(WebKitWebContext* context);

  using Respond = std::function<void(bool ok, const std::string& json_text)>;
  // A call from the login-page script: its JSON text and the way to answer it.
  std::function<void(const std::string& text, Respond respond)> on_call;
  std::function<void()> on_destroyed;
  std::function<void(const std::string& url, const std::string& reason)> on_failure;
  std::function<void(host::LoadedPage page)> on_loaded;

 private:
  static gboolean handle_call(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self);
  static void handle_destroy(GtkWidget*, gpointer self);
  static gboolean handle_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                     gpointer self);
  static void handle_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean handle_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self);
  static gboolean handle_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // Lets asynchronous reads of a page's bytes find out whether the view still exists.
  std::shared_ptr<SignInView*> alive_;
};

}  // namespace brivel::platform::gtk
