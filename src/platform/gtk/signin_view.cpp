/*
 * Shows a remote sign-in page in a GTK window and reports what happens there through callbacks
 * that its owner sets. The constructor installs two scripts, connects the signals and starts the
 * load; the window stays hidden until show(). After that, signals drive the static handlers,
 * several of which get the object back from a raw pointer, so the destructor must disconnect them.
 * A script call goes out through on_call and is answered later by a closure, while a finished load
 * starts an asynchronous read that ends in on_loaded.
 */
#include "platform/gtk/signin_view.hpp"

#include <string_view>

#include "signin/login_script.hpp"

namespace brivel::platform::gtk {

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 700;

bool web_address(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri == "about:blank";
}

// Travels through the asynchronous read as its user data. The weak pointer stops locking once the
// view is destroyed; status stays 0 when the resource has no response.
struct PageRead {
  std::weak_ptr<SignInView*> view;
  std::string url;
  int status = 0;
};

}  // namespace

// The caller owns the returned context. The context holds its own reference to the data manager,
// so the local one is dropped here.
WebKitWebContext* create_signin_context(const std::filesystem::path& dir) {
  const std::string data = dir.string();
  const std::string cache = (dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

// A timespan of 0 means data of any age. The clearing is asynchronous and no callback is given, so
// it may still be running when this returns.
void SignInView::clear_site_data(WebKitWebContext* context) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

SignInView::SignInView(const host::SignInWindowSpec& spec, WebKitWebContext* context)
    : alive_(std::make_shared<SignInView*>(this)) {
  content_ = webkit_user_content_manager_new();
  const std::string signal =
      std::string("script-message-with-reply-received::") + signin::kSignInChannel;
  // Connected before the handler is registered, so that no message can arrive without a listener.
  // The signal's detail must be the same channel name as in the registration.
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(handle_call), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_, signin::kSignInChannel, signin::kSignInWorld);
  // The hook runs in the page's own script world, unlike the login script below. Both are added
  // before the load, because document-start scripts affect only pages loaded afterwards.
  WebKitUserScript* hook =
      webkit_user_script_new(spec.page_hook.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, hook);
  webkit_user_script_unref(hook);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      spec.script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, signin::kSignInWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (!spec.user_agent.empty()) webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
  g_signal_connect(view_, "load-failed", G_CALLBACK(handle_load_failed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(handle_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(handle_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(handle_permission), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Connexion Pronote");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(handle_destroy), this);
  gtk_widget_show(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, spec.start_url.c_str());
}

SignInView::~SignInView() {
  // Reset first, so a page read that completes later fails to lock its weak pointer and leaves
  // this object alone.
  alive_.reset();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) {
    // Disconnecting before the destroy keeps handle_destroy, and with it on_destroyed, from
    // running inside the destructor.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(
      content_, signin::kSignInChannel, signin::kSignInWorld);
  // This reference from the constructor kept content_ valid even if the window was destroyed
  // earlier, so it is released last.
  g_object_unref(content_);
}

void SignInView::show() {
  if (!window_) return;
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // The keyboard goes to the page, so the teacher can type at once.
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void SignInView::close() {
  // GTK sends the close request from the main loop, so on_destroyed arrives after this method has
  // returned.
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

// Returning TRUE tells WebKit that the reply is taken care of, even when the answer comes later.
gboolean SignInView::handle_call(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto* view = static_cast<SignInView*>(self);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // A value that is not a string, or a call without a listener, gets an error at once, so the
  // script's promise is rejected instead of left waiting.
  if (!text || !view->on_call) {
    g_free(text);
    webkit_script_message_reply_return_error_message(reply, "unreadable call");
    return TRUE;
  }
  std::string call(text);
  g_free(text);
  // The answer is made in the context of the world that asked.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // WebKit's own reference may end when the handler returns; this one keeps the reply usable until
  // the answer is ready.
  webkit_script_message_reply_ref(reply);
  // The closure must be called exactly once: that call releases both references, and a second one
  // would use them after release. It does not touch the view, so it can outlive it.
  view->on_call(call, [reply, context](bool ok, const std::string& answer) {
    if (ok) {
      // The script receives the answer as a JavaScript string holding JSON text and has to parse
      // it itself.
      JSCValue* result = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  return TRUE;
}

void SignInView::handle_destroy(GtkWidget*, gpointer self) {
  auto* view = static_cast<SignInView*>(self);
  view->window_ = nullptr;
  view->view_ = nullptr;
  // Called last, after both pointers are cleared, so show() and close() do nothing if the callback
  // uses them.
  if (view->on_destroyed) view->on_destroyed();
}

gboolean SignInView::handle_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                        gpointer self) {
  auto* view = static_cast<SignInView*>(self);
  // Cancelled loads and loads stopped by a policy decision, such as a refused download in
  // handle_policy, are not reported as failures.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (view->on_failure) view->on_failure(uri ? uri : "", error->message);
  return FALSE;
}

void SignInView::handle_load_changed(WebKitWebView* web_view, WebKitLoadEvent event,
                                     gpointer self) {
  auto* view = static_cast<SignInView*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
  if (!resource) return;
  // Ownership passes to the completion callback, which takes it back in a unique_ptr.
  auto* read = new PageRead{view->alive_, webkit_web_resource_get_uri(resource), 0};
  if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
    read->status = static_cast<int>(webkit_uri_response_get_status_code(response));
  }
  // The page as the server sent it, not as scripts have changed it since.
  webkit_web_resource_get_data(
      resource, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PageRead> read(static_cast<PageRead*>(data));
        gsize length = 0;
        // Finished even if the view is gone, since the bytes have to be freed either way. A failed
        // read gives null, which is reported as a page with an empty body.
        guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result,
                                                            &length, nullptr);
        auto alive = read->view.lock();
        if (alive && (*alive)->on_loaded) {
          host::LoadedPage page{read->url, read->status,
                                bytes ? std::string(reinterpret_cast<char*>(bytes), length) : ""};
          (*alive)->on_loaded(std::move(page));
        }
        g_free(bytes);
      },
      read);
}

gboolean SignInView::handle_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  // A response decision is a different type from a navigation decision, so it must be dealt with
  // before the cast further down.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Whatever the view cannot show would be a download.
    if (!webkit_response_policy_decision_is_mime_type_supported(
            WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Checked before the pop-up case, so a new window for "mailto:a" is dropped rather than loaded
  // in this view.
  if (!uri || !web_address(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The new window is refused and its address loaded here instead. That load comes back through
  // this handler as an ordinary navigation and is let through.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(web_view, uri);
    return TRUE;
  }
  return FALSE;
}

gboolean SignInView::handle_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace brivel::platform::gtk
