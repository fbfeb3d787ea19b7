/*
 * Serves the program's pages to WebKit from embedded files and wraps a GTK window with a web view
 * that shows them. The context is made first, with the scheme handler registered on it; windows
 * are then built on that context and load addresses which come back to serve_request. Script
 * messages, failures and close requests travel the other way, from signals through static handlers
 * to the owner's callbacks. Once the window is destroyed, window_ and view_ are null and the
 * methods that use them do nothing or report the closed window, while content_ lives until the
 * destructor.
 */
#include "platform/gtk/web_window.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "host/log.hpp"
#include "platform/bridge.hpp"

namespace brivel::platform::gtk {

namespace {

constexpr char kScheme[] = "brivel";

// Finishing with an error does not take over the GError, so it is freed here.
void fail_request(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers brivel://app/<path> from the embedded files; everything else is not found.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& host = *static_cast<const host::Host*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_program_page(uri)) {
    fail_request(request, "not part of the program");
    return;
  }
  auto asset = find_asset(host, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    fail_request(request, "no such file");
    return;
  }
  // WebKit reads the body after this function has returned, so the text moves to a heap string
  // that the GBytes owns. Its free function deletes the string when the last reference goes, and
  // the contents are not copied into the GBytes.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->media_type.c_str());
  for (const auto& [name, value] : asset->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop the local references only; the stream holds the bytes and the response holds the
  // stream for as long as WebKit needs them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A string message is passed on unchanged, while other values become JSON: an object {a: 1}
// arrives as {"a":1}. A value without a text form gives an empty string.
std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace

bool is_program_page(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() &&
         uri[kAppOrigin.size()] == '/';
}

WebKitWebContext* create_web_context(host::Host& host, bool ephemeral) {
  WebKitWebContext* context = nullptr;
  // An empty data_dir also selects the in-memory context, as there is no place to keep the data.
  // The caller owns the context in both cases.
  if (ephemeral || host.config.data_dir.empty()) {
    context = webkit_web_context_new_ephemeral();
  } else {
    const std::string data = host.config.data_dir.string();
    const std::string cache = (host.config.data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  // Secure so the pages count as a secure context; CORS-enabled so module scripts load from it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // The address of `host` is stored as user data without a destroy function, so the context
  // neither copies nor frees it.
  webkit_web_context_register_uri_scheme(context, kScheme, serve_request, &host, nullptr);
  return context;
}

WebWindow::WebWindow(const WindowOptions& options, WebKitWebContext* context)
    : label_(options.label) {
  content_ = webkit_user_content_manager_new();
  // The detail after "::" must equal kMessageHandler; if one is changed alone, messages no longer
  // reach handle_message. Connecting comes before registering so that no early message is missed.
  g_signal_connect(content_, "script-message-received::brivel", G_CALLBACK(handle_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // An empty user agent leaves WebKit's default in place.
  if (!options.user_agent.empty()) {
    webkit_settings_set_user_agent(settings, options.user_agent.c_str());
  }
  // Page console lines help when diagnosing with --log-level info.
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, host::log_enabled(host::LogLevel::Info));
  g_signal_connect(view_, "load-failed", G_CALLBACK(handle_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(handle_process_end), this);
  // The main window shows the program's pages only: a link that would lead elsewhere (or open a
  // new window) is dropped here; the pages hand web links to the system browser themselves.
  if (options.label == host::kMainWindow) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(handle_decide_policy), this);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  // One positive value is enough to set the hints: a min_width of 400 with a min_height of 0
  // passes 400 by 0, which adds no lower limit for the height.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(handle_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(handle_delete), this);
  gtk_widget_show(GTK_WIDGET(view_));
  // The view was already shown inside the hidden window, so showing the window, here or later in
  // show(), is enough to make both visible.
  if (options.visible) gtk_widget_show(window_);
}

WebWindow::~WebWindow() {
  // Signals off first: destroying the window also finalizes the view.
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) {
    // Without this, destroying the window would run handle_destroy and call on_destroyed from
    // within the destructor.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
  // Releases the constructor's own reference, which kept content_ valid for the two calls above
  // even if the widgets were long gone.
  g_object_unref(content_);
}

gboolean WebWindow::handle_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
  // Responses are left to WebKit's default handling. They must return before the cast below, which
  // holds for navigation and new-window decisions alone.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A new-window request is refused even for a program page, and so is a navigation without an
  // address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_program_page(uri)) {
    return FALSE;
  }
  host::log_info("[Host] navigation away from the program refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebWindow::load(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, url.c_str());
}

// No callback is passed, so the script's result and its errors are dropped; call_async is the way
// to get an answer.
void WebWindow::evaluate(const std::string& script) {
  if (view_) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// Takes effect from the next page load, so a script meant for the first page must be added before
// load(). Scripts add up: nothing here removes an earlier one.
void WebWindow::add_document_start_script(const std::string& script) {
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
}

void WebWindow::show() {
  if (window_) gtk_widget_show(window_);
}

void WebWindow::focus() {
  // Presenting also shows a window that is still hidden, so focus() works without an earlier
  // show().
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

void WebWindow::close() {
  // The same path as the title bar's close button, without asking again.
  closing_ = true;
  // GTK delivers the close request later from the main loop. By then closing_ is set, so
  // handle_delete lets it through without calling on_close_request; the flag is not set back.
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void WebWindow::call_async(const std::string& body,
                           std::function<void(bool ok, std::string)> done) {
  using Done = std::function<void(bool, std::string)>;
  // Here `done` runs before call_async returns; otherwise it runs later from the main loop.
  // Callers must cope with both orders.
  if (!view_) {
    done(false, "the window is closed");
    return;
  }
  // The callback works on its own copy of `done` and never on the WebWindow, so whatever `done`
  // captures must stay valid until the answer arrives.
  auto finish = [](GObject* view, GAsyncResult* result, gpointer data) {
    // Takes back the object allocated for the call below, so it is freed on both the failure and
    // the success path.
    std::unique_ptr<Done> callback(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
      std::string message = error ? error->message : "no answer";
      if (error) g_error_free(error);
      (*callback)(false, message);
      return;
    }
    // Undefined has no JSON form, so a body without a return value answers "null". "return 1 + 1"
    // gives the text 2, and a returned string keeps its JSON quotes.
    char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    std::string answer = text ? text : "null";
    g_free(text);
    g_object_unref(value);
    (*callback)(true, answer);
  };
  webkit_web_view_call_async_javascript_function(view_, body.data(),
                                                 static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, finish,
                                                 new Done(std::move(done)));
}

std::string WebWindow::uri() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void WebWindow::handle_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->on_message) window->on_message(message_text(result));
}

// Also runs when the user closes the window. The pointers are cleared before the callback, so
// calls made from it on this object find no window.
void WebWindow::handle_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  if (window->on_destroyed) window->on_destroyed();
}

gboolean WebWindow::handle_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // FALSE lets GTK go on to destroy the window, which then leads to handle_destroy.
  if (window->closing_ || !window->on_close_request) return FALSE;
  return window->on_close_request() ? FALSE : TRUE;  // TRUE stops the close
}

gboolean WebWindow::handle_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // A load replaced by another one is not a failure.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  if (window->on_failure) window->on_failure(std::string(uri) + ": " + error->message);
  return FALSE;
}

void WebWindow::handle_process_end(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // The window and view stay in place after the process ends; what follows is left to on_failure.
  // Reasons other than the memory limit share the general message.
  if (window->on_failure) {
    window->on_failure(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                           ? "the web process ran out of memory"
                           : "the web process ended unexpectedly");
  }
}

}  // namespace brivel::platform::gtk
