#pragma once
// The window `main`: a GTK window holding one web view that shows the
// embedded front end on app://localhost, with the page bridge on both sides.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/plugin_router.h"
#include "base/events.h"

namespace qm::app::shell {

class WebWindow : public EventSink, public std::enable_shared_from_this<WebWindow> {
 public:
  // Builds the window and starts loading the page; call on the GTK main thread.
  static std::shared_ptr<WebWindow> create();
  ~WebWindow() override;

  // EventSink: both callable from any thread.
  bool is_visible() const override { return visible_; }
  void emit(std::string_view event, std::string payload_json) override;
  void wait_for_room(std::size_t bytes) override;

  // Un-minimises, shows and focuses the window (main thread).
  void show();

  // Runs on the main thread each time the user closes (hides) the window.
  void on_closed(std::function<void()> hook) { closed_hook_ = std::move(hook); }

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  WebWindow() = default;
  // The steps of build(), in its order: the plug-in router, the page bridge's
  // scripts and handlers, the web view holding them, and the window around it.
  void build();
  void start_plugin_router();
  WebKitUserContentManager* new_bridge_content();
  void build_web_view(WebKitUserContentManager* content);  // takes over `content`
  void build_window();
  void dispatch(std::string call_json, WebKitScriptMessageReply* reply, JSCContext* context);
  void open_dialog(const Json& options, CommandResponder responder);
  void drain_events();

  // What a delivered event gives back to the backlog when its call finishes.
  struct Delivery {
    std::shared_ptr<EventBacklog> backlog;
    std::size_t bytes;
  };
  static void on_event_delivered(GObject* view, GAsyncResult* result, gpointer data);

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  GtkWindow* window_ = nullptr;
  std::function<void()> closed_hook_;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<PluginRouter> router_;
  std::atomic<bool> visible_ = false;

  struct Event {
    std::string name;
    std::string payload_json;
  };
  std::mutex events_mutex_;
  std::deque<Event> events_;
  bool drain_scheduled_ = false;
  // Payloads queued here or handed to the web view whose call has not yet
  // finished in the page. Shared with the calls' completions.
  std::shared_ptr<EventBacklog> backlog_ = std::make_shared<EventBacklog>();
};

}  // namespace qm::app::shell
