#include "app/shell/web_window.h"

#include <filesystem>

#include "app/page_calls.h"
#include "app/shell/app_icon.h"
#include "app/shell/bridge_scripts.h"
#include "app/shell/embedded_assets.h"
#include "app/shell/main_thread.h"
#include "app/task_pool.h"
#include "app/window_theme.h"
#include "base/identity.h"
#include "base/log.h"
#include "platform/opener.h"

namespace qm::app::shell {
namespace {

spdlog::logger& logger() {
  return log::get(log::kShell);
}

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 600;

// Loaded at start and again after the page process ends. It must pass is_app_origin, or the policy
// handler would refuse it.
constexpr const char* kPageAddress = "app://localhost/index.html";

// Built once: every asset of the page is served with it.
const std::string& content_security_policy() {
  static const std::string policy = [] {
    // Inline scripts run only if their hash is listed, as script-src has no 'unsafe-inline'. With
    // no hashes the directive reads "script-src 'self'; ", with one it reads "script-src 'self'
    // 'sha256-...'; ".
    std::string hashes(embedded_inline_script_hashes());
    return "default-src 'self'; "
           "script-src 'self'" +
           (hashes.empty() ? "" : " " + hashes) +
           "; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob: http: https:; "
           "font-src 'self' data:; "
           "media-src 'self' data: blob:; "
           "connect-src 'self' http: https: ws: wss:; "
           "worker-src 'self' blob:; "
           "frame-src 'none'; object-src 'none'; base-uri 'self'; form-action 'none'";
  }();
  return policy;
}

// app://localhost, with any path, and nothing else.
bool is_app_origin(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  bool app = g_strcmp0(g_uri_get_scheme(parsed), "app") == 0 &&
             g_strcmp0(g_uri_get_host(parsed), "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
             g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return app;
}

// Answers each app: request of the web context, either with an asset or with a not-found error.
// Every path must finish the request, or the page would wait for it without end.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The lookup gets the path alone, so a query or fragment makes no difference. GUri has already
  // decoded percent escapes: "/a%20b.js" is looked up as "/a b.js".
  GUri* parsed = is_app_origin(uri) ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const Asset* asset = parsed ? find_asset(embedded_assets(), g_uri_get_path(parsed)) : nullptr;
  if (parsed) g_uri_unref(parsed);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are the executable's own and live as long as it: the stream reads them in place.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string mime(asset_mime_type(asset->path));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // The header set replaces the response's headers, so it carries the type too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The one way out for addresses the view does not open itself, shared by the policy handler and
// the "create" handler. A null or disallowed address is dropped with a warning that leaves the
// address out.
void open_outside(const char* uri) {
  if (!uri || !opener_target_allowed(uri)) {
    logger().warn("页面请求打开的地址不是 http、https 或 mailto，已忽略");
    return;
  }
  if (Status opened = platform::open_with_system_opener(uri); !opened)
    logger().warn("用系统程序打开地址失败: {}", opened.error());
}

// Joins base, package name and leaf, as in <data dir>/<package>/webview. It creates nothing on
// disk.
std::string user_folder(const char* base, std::string_view leaf) {
  return (std::filesystem::path(base) / identity::kPackageName / leaf).string();
}

// Where the window keeps its copy of the page's theme.
std::filesystem::path window_theme_file() {
  return user_folder(g_get_user_data_dir(), "window-theme");
}

// The window and the web view take the page's background colour of the
// stored theme, so nothing light shows before the page's first paint.
void paint_stored_theme(GtkWindow* window, WebKitWebView* view) {
  // The same colour goes to the view and to the window's CSS, so the two surfaces do not differ
  // while the page loads.
  const std::string colour(window_background(stored_window_theme(window_theme_file())));
  GdkRGBA rgba{};
  // A colour GDK cannot parse leaves both backgrounds at their defaults.
  if (!gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + colour + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider, so the rule stays in force.
  g_object_unref(css);
}

// Stores the name the page reports, which paint_stored_theme reads when a window is next built. A
// message that is not a string is ignored, and a failed write is only logged, as this handler has
// no reply.
void on_theme_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* name = jsc_value_to_string(value);
  if (Status stored = store_window_theme(window_theme_file(), name); !stored)
    logger().warn("保存窗口主题失败: {}", stored.error());
  g_free(name);
}

// The product logo of the front end when it has one, else a themed icon.
void set_window_icon(GtkWindow* window) {
  if (GdkPixbuf* icon = new_app_icon()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  } else {
    gtk_window_set_icon_name(window, "applications-system");
  }
}

// The context is made on first use and kept until the process ends. The app scheme is registered
// before the context is returned, so no view can ask for the page before serve_asset is in place.
WebKitWebContext* shared_web_context() {
  static WebKitWebContext* context = [] {
    // Storage is kept between runs, in the user's data and cache folders.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", user_folder(g_get_user_data_dir(), "webview").c_str(),
        "base-cache-directory", user_folder(g_get_user_cache_dir(), "webview").c_str(), nullptr);
    WebKitWebContext* created = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(created, "app", serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(created);
    // WebKit gives a custom scheme no special standing of its own. These two marks let it treat
    // app: as a secure scheme and allow CORS requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    return created;
  }();
  return context;
}

WebKitSettings* new_web_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // window.open reaches the new-window policy, which hands it to the system opener.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
#ifndef NDEBUG
  // The web inspector is available in builds without NDEBUG and switched off in the others.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  return settings;
}

// One reply handle of the page, answered on the main thread.
struct PendingReply {
  // Both are counted references, taken in the constructor and dropped in the destructor. A copy of
  // the struct would drop them twice, so it is shared through a shared_ptr, as dispatch does.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // `envelope` reaches the page as a JavaScript string holding JSON text, not as an object. The
  // context is kept because the string value has to be made in it.
  void answer(const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// Lives on the heap from open_dialog until on_dialog_response, which deletes it and drops the
// dialog's reference.
struct DialogRun {
  GtkFileChooserNative* dialog;
  CommandResponder responder;
  bool multiple;
};

// Turns the user's choice into the JSON answer: "/a" for a single choice, ["/a","/b"] when
// `multiple` is set, and null when the dialog is cancelled or closed. The responder is resolved in
// each of these cases, so the page's call does not stay open.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* name = names; name; name = name->next)
      paths.push_back(static_cast<char*>(name->data));
    // The JSON array has copied the names by now, so the list and its strings can be freed.
    g_slist_free_full(names, g_free);
    if (run->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  std::move(run->responder).resolve(to_json_text(answer));
  g_object_unref(run->dialog);
}

}  // namespace

std::shared_ptr<WebWindow> WebWindow::create() {
  std::shared_ptr<WebWindow> window(new WebWindow());
  // Building waits until the shared_ptr exists: start_plugin_router calls weak_from_this, which
  // would give an empty pointer inside the constructor.
  window->build();
  return window;
}

WebWindow::~WebWindow() = default;

// The order matters. The router must exist before the page can send calls, the view before
// build_window packs it, and the stored background is painted before loading starts. Showing the
// widgets at the end fires "show", which sets visible_.
void WebWindow::build() {
  start_plugin_router();
  build_web_view(new_bridge_content());
  build_window();
  webkit_web_view_load_uri(web_view_, kPageAddress);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void WebWindow::start_plugin_router() {
  // The window owns the router, so a shared_ptr captured here would keep the window alive for
  // ever. Once the window is gone, a dialog request opens nothing.
  std::weak_ptr<WebWindow> weak = weak_from_this();
  router_ = std::make_unique<PluginRouter>(PluginServices{
      .open_dialog =
          [weak](const Json& options, CommandResponder responder) {
            if (auto self = weak.lock()) self->open_dialog(options, std::move(responder));
          },
      .open_url = [](const std::string& url) { return platform::open_with_system_opener(url); },
      .spawn = [](Task task) { spawn_task(std::move(task)); },
  });
}

// Returns a content manager with both scripts and both message handlers in place. The caller owns
// the reference; build_web_view takes it over and drops it.
WebKitUserContentManager* WebWindow::new_bridge_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* app_only[] = {"app://localhost/*", nullptr};
  WebKitUserScript* page_script = webkit_user_script_new(
      std::string(kPageWorldScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_only, nullptr);
  WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
      std::string(kBridgeWorldScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, std::string(kBridgeWorld).c_str(), app_only,
      nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_content_manager_add_script(content, page_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_script_unref(page_script);
  // The handler lives only in the bridge world, which only the top frame of the app origin gets.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kMessageHandler).c_str(), std::string(kBridgeWorld).c_str());
  // `this` is passed as a bare pointer, so the window must outlive the signals of this manager.
  // The theme handler needs no window and gets nullptr.
  g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_in_world(
      content, std::string(kThemeHandler).c_str(), std::string(kBridgeWorld).c_str());
  // The detail after "::" limits this callback to messages sent to kThemeHandler.
  g_signal_connect(content, ("script-message-received::" + std::string(kThemeHandler)).c_str(),
                   G_CALLBACK(on_theme_message), nullptr);
  return content;
}

void WebWindow::build_web_view(WebKitUserContentManager* content) {
  WebKitSettings* settings = new_web_settings();
  // The context and the content manager can be set only while the view is being constructed, so
  // they are passed as properties here and not through setters later.
  web_view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(),
                                   "user-content-manager", content, "settings", settings, nullptr));
  // The view holds its own references to both objects, so the ones made by their creators end
  // here.
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // window.open asks for a new web view: there is none, the system opener gets the address.
  g_signal_connect(
      web_view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer) -> GtkWidget* {
        open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return nullptr;
      }),
      nullptr);
  // A crashed page process would leave the window blank for good: load the page again.
  g_signal_connect(
      web_view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
        logger().warn("页面进程已结束 (原因 {})，重新加载页面", static_cast<int>(reason));
        // This loads the start address, not the one the view showed last, so the page begins anew.
        webkit_web_view_load_uri(view, kPageAddress);
      }),
      nullptr);
}

void WebWindow::build_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(identity::kWindowTitle).c_str());
  gtk_window_set_role(window_, std::string(identity::kMainWindowLabel).c_str());
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // The flag names the fields GTK reads from `hints`, here the minimum size. The user can shrink
  // the window to 900 by 600 and no further.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  set_window_icon(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  paint_stored_theme(window_, web_view_);

  // Closing only hides the window: the page keeps running behind the tray.
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) {
                     // Hiding emits "hide" at once, so visible_ is already false when the hook
                     // runs. Returning TRUE stops GTK's default handling, which would destroy the
                     // window.
                     gtk_widget_hide(widget);
                     if (auto& hook = static_cast<WebWindow*>(self)->closed_hook_) hook();
                     return TRUE;
                   }),
                   this);
  // visible_ follows the widget's own signals and so stays right whichever code shows or hides the
  // window. A minimised window still counts as visible.
  g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<WebWindow*>(self)->visible_ = true;
                   }),
                   this);
  g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<WebWindow*>(self)->visible_ = false;
                   }),
                   this);
}

void WebWindow::show() {
  // The three calls cover a minimised window, a hidden one and one behind others; for a window
  // already in front they change nothing.
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // The handler is only reachable from the app page's own script world; the
  // view's address is checked as well, in case a navigation got past the policy.
  if (!jsc_value_is_string(value) || !is_app_origin(webkit_web_view_get_uri(window->web_view_))) {
    // The refusal is sent as a reply error, so the page's promise is rejected and does not hang.
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  // dispatch takes the text as a std::string, its own copy, so `text` can be freed while the call
  // is still running. TRUE tells WebKit that the reply is taken care of, even if it comes later.
  window->dispatch(text, reply, jsc_value_get_context(value));
  g_free(text);
  return TRUE;
}

void WebWindow::dispatch(std::string call_json, WebKitScriptMessageReply* reply,
                         JSCContext* context) {
  // Holds the reply and its context beyond this signal handler, since the answer may come long
  // after it has returned.
  auto pending = std::make_shared<PendingReply>(reply, context);
  auto call = parse_page_call(std::string_view(call_json));
  if (!call) {
    // Text that does not parse as a call never reaches the router. It is answered here directly,
    // which is allowed because this handler already runs on the main thread.
    pending->answer(page_answer_envelope(false, json_string_literal(call.error())));
    return;
  }
  // The reply handle holds WebKit objects, so its last reference must go on
  // the main thread: it moves into the closure that runs there.
  CommandResponder responder([pending](bool ok, std::string json) mutable {
    // Moving `pending` out empties the responder's copy, so this callback serves one answer. The
    // envelope is built on the answering thread, and just the hand-over to WebKit waits for the
    // main thread.
    run_on_main_thread([pending = std::move(pending), envelope = page_answer_envelope(ok, json)] {
      pending->answer(envelope);
    });
  });
  dispatch_page_call(std::move(*call), std::move(responder), *router_);
}

// Decides where the view may go. App addresses load in place, new windows go to the system opener,
// and any other navigation is refused. FALSE for other decision types, such as responses, leaves
// them to WebKit's default.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second web view: the bridge exists in the main page only.
    webkit_policy_decision_ignore(decision);
    open_outside(uri);
    return TRUE;
  }
  // Files the page offers for download are saved by the back end (save_page_download), so a
  // blob never needs a navigation of its own.
  if (is_app_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action))
    open_outside(uri);
  return TRUE;
}

void WebWindow::emit(std::string_view event, std::string payload_json) {
  // Counted before the event is queued: a drain already under way could otherwise release these
  // bytes before they were added.
  backlog_->add(payload_json.size());
  {
    std::lock_guard lock(events_mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
    // One queued drain takes everything waiting. Three events emitted before the main loop turns
    // lead to one drain that handles all three, in the order they were pushed.
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
  }
  run_on_main_thread([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drain_events();
  });
}

void WebWindow::drain_events() {
  std::deque<Event> events;
  {
    std::lock_guard lock(events_mutex_);
    // Swapping under the lock keeps it short, so emitters are not held up while scripts are
    // started. The flag is cleared under the same lock: an event pushed later schedules a new
    // drain, whereas clearing it after the loop could leave that event lying in the queue.
    events.swap(events_);
    drain_scheduled_ = false;
  }
  for (auto& event : events) {
    if (!router_->events().has_listener(event.name)) {
      // An event nobody listens for is dropped here, so its bytes must be given back now; no
      // delivery callback will do it.
      backlog_->release(event.payload_json.size());
      continue;
    }
    // The keys become the names `event` and `payload` that kDeliverEventBody uses. Passing the
    // payload as an argument, not as part of the script's text, means its quotes and backslashes
    // need no escaping.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload",
                          g_variant_new_string(event.payload_json.c_str()));
    // The call returns at once, and the bytes stay counted until on_event_delivered runs. Delivery
    // carries the backlog and the size, so that callback needs no pointer to the window.
    webkit_web_view_call_async_javascript_function(
        web_view_, kDeliverEventBody.data(), static_cast<gssize>(kDeliverEventBody.size()),
        g_variant_builder_end(&arguments), std::string(kBridgeWorld).c_str(), nullptr, nullptr,
        &on_event_delivered, new Delivery{backlog_, event.payload_json.size()});
  }
}

// Ends one delivery. Errors from the script are discarded, but the bytes are released on success
// and failure alike; otherwise each failed delivery would shrink the room for good.
void WebWindow::on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
  delivery->backlog->release(delivery->bytes);
}

// Lets a sender hold back while too much is undelivered. Room is made on the main thread, in
// drain_events and on_event_delivered, so that thread must not wait here.
void WebWindow::wait_for_room(std::size_t bytes) {
  // Only a shown window's page takes events; a hidden one's are dropped by
  // their senders.
  backlog_->wait_for_room(bytes, [this] { return !visible_; });
}

void WebWindow::open_dialog(const Json& options, CommandResponder responder) {
  const Json& o = options.is_object() ? options : Json::object();
  // Both shapes are accepted: {"options": {"multiple": true}} and plain {"multiple": true}.
  // Anything that is not an object becomes an empty one, which gives a single-file dialog with the
  // default title.
  Json settings = o.contains("options") && o["options"].is_object() ? o["options"] : o;
  // Options come from the page: a value of another type counts as absent.
  bool directory = settings.contains("directory") && settings["directory"] == true;
  bool multiple = settings.contains("multiple") && settings["multiple"] == true;
  std::string title = settings.contains("title") && settings["title"].is_string()
                          ? settings["title"].get<std::string>()
                          : std::string(directory ? "选择文件夹" : "选择文件");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "选择(_S)",
      "取消(_C)");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // An existing folder is opened, and an existing file is preselected. For a missing
  // "/home/u/new.txt" the dialog starts in "/home/u" if that is a folder; otherwise the chooser
  // picks its own start. The error_code overloads turn an unreadable path into "no" where the
  // plain ones would throw.
  if (settings.contains("defaultPath") && settings["defaultPath"].is_string()) {
    std::filesystem::path start = settings["defaultPath"].get<std::string>();
    std::error_code error;
    if (std::filesystem::is_directory(start, error)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (std::filesystem::exists(start, error)) {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    } else if (std::filesystem::is_directory(start.parent_path(), error)) {
      gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
    }
  }
  if (settings.contains("filters") && settings["filters"].is_array()) {
    for (const auto& entry : settings["filters"]) {
      // A malformed entry is skipped and the rest still count. {"name": "Images", "extensions":
      // ["png", "jpg"]} becomes one filter with the patterns "*.png" and "*.jpg".
      if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array())
        continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (entry.contains("name") && entry["name"].is_string())
        gtk_file_filter_set_name(filter, entry["name"].get<std::string>().c_str());
      for (const auto& extension : entry["extensions"])
        if (extension.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  // From here the response handler owns `run` and with it the responder. Showing the dialog does
  // not block: this method returns at once, and the page gets its answer when the user responds.
  auto* run = new DialogRun{dialog, std::move(responder), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qm::app::shell
