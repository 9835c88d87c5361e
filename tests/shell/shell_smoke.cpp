// quenlow-shell-smoke <quenlow-manager> <output folder>
// Starts the real window mode with its page, drives the page bridge from the
// page itself, checks the answers, sends an event from a back-end thread,
// saves a screenshot, then starts a second quenlow-manager and waits for the
// hand-over. Exit code 0 when every check held. Prints the timings it saw.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/logging_setup.h"
#include "app/shell/web_window.h"
#include "app/shell/window_mode.h"
#include "base/events.h"
#include "base/identity.h"
#include "base/json.h"
#include "real_window_check.h"
#include "utils/prevent_sleep.h"

namespace {

using qm::Json;
using qm::app::shell::WebWindow;

// Runs in the page's own world, through the page's bridge object only.
constexpr std::string_view kPageChecks = R"js(
const bridge = window.__QUENLOW_BRIDGE__;
if (!bridge) return { bridge: false };
const settle = (p) => p.then((value) => ({ ok: true, value }),
                             (error) => ({ ok: false, error, isString: typeof error === 'string' }));
const result = { bridge: true };
result.version = await settle(bridge.invoke('get_client_version'));
result.unknown = await settle(bridge.invoke('nope'));
result.passwd = await settle(bridge.invoke('plugin:shell|open', { path: 'file:///etc/passwd' }));
result.save = await settle(bridge.invoke('plugin:dialog|save', { options: {} }));
result.appVersion = await settle(bridge.invoke('plugin:app|version'));
result.dialog = await settle(bridge.invoke('plugin:dialog|open', { options: { directory: true, defaultPath: '/tmp' } }));
result.missingArg = await settle(bridge.invoke('plugin:shell|open', {}));
result.event = await new Promise((resolve) => {
  const timer = setTimeout(() => resolve(null), 15000);
  const subscribed = bridge.listen('smoke:ping', (payload) => {
    clearTimeout(timer);
    subscribed.then((stop) => stop());
    resolve(payload);
  });
});
result.handlerHiddenFromPage = !window.webkit?.messageHandlers?.quenlow;
const here = location.href;
location.href = 'https://example.com/away';
await new Promise((resolve) => setTimeout(resolve, 300));
result.stayedOnPage = location.href === here;
result.popup = window.open('https://example.com/popup', '_blank');
window.open('file:///etc/passwd');
result.shellOpen = await settle(bridge.invoke('plugin:shell|open', { path: 'https://example.com/shell' }));
const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
           ?? performance.getEntriesByType('paint')[0];
result.firstPaintEpochMs = paint ? performance.timeOrigin + paint.startTime : null;
result.fallbackPage = document.getElementById('version') !== null;
result.inlineScriptRan = document.documentElement.dataset.theme !== undefined;
const unhashed = document.createElement('script');
unhashed.textContent = 'window.__quenlowCspLeak = true;';
document.head.appendChild(unhashed);
result.unhashedScriptBlocked = window.__quenlowCspLeak !== true;
try {
  localStorage.setItem('quenlow-smoke', 'kept');
  result.storage = localStorage.getItem('quenlow-smoke');
} catch (error) {
  result.storage = String(error);
}
return result;
)js";

// State shared by GTK and WebKit callbacks, which are captureless lambdas or plain functions and
// so reach it through one global. The emitter thread polls page_done while main loop callbacks set
// it, hence the atomic. It touches no other member, so the rest needs no locking against it.
struct Run {
  std::string manager;
  std::string out_dir;
  std::atomic<bool> page_done = false;
  // Must be joined before the process ends, since destroying a joinable std::thread calls
  // std::terminate. main sets page_done first so that the join returns soon.
  std::thread emitter;
  int failures = 0;
  bool handed_over = false;
  bool dialog_seen = false;
  bool second_exited = false;
  std::chrono::steady_clock::time_point second_started;

  void expect(bool ok, const std::string& what) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    if (!ok) ++failures;
  }
  // Kept from the page load because the second-start hook gets no window argument but has to close
  // this one again.
  GtkWindow* main_window = nullptr;
  // The hand-over and the second process's exit can come in either order. Each sets its own flag
  // and then calls this, so whichever comes last ends the window mode.
  void maybe_finish() {
    if (handed_over && second_exited) qm::app::shell::quit_window_mode();
  }
};

Run run;

// Runs `work` once from the main loop after 200 ms, which gives a window close time to be
// processed before its effect is checked. The function pointer itself travels as the user data, so
// `work` can only be a plain function or a captureless lambda.
void run_later(void (*work)()) {
  g_timeout_add(
      200,
      [](gpointer work) -> gboolean {
        reinterpret_cast<void (*)()>(work)();
        return G_SOURCE_REMOVE;
      },
      reinterpret_cast<gpointer>(work));
}

// Reads one size from the kernel's status file. `key` includes the colon: for "VmRSS:" and a line
// holding "VmRSS:", blanks and "5120 kB", stol skips the blanks, stops at the unit and gives 5120.
// Without a matching line the answer is -1.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  return -1;
}

// When this process started, in milliseconds since the epoch (10 ms steps).
double process_start_epoch_ms() {
  // The second field is the program name in parentheses, which may itself hold spaces or
  // parentheses. Searching for the last ')' and skipping the blank after it lands on field 3
  // whatever the name is.
  std::ifstream stat_file("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // The body is empty because the condition does the reading: the first pass reads field 3 and the
  // pass with i at 22 leaves the start time, in clock ticks since boot, in `field`.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  long long boot_seconds = 0;
  std::ifstream proc_stat("/proc/stat");
  for (std::string line; std::getline(proc_stat, line);)
    if (line.starts_with("btime ")) boot_seconds = std::stoll(line.substr(6));
  // Boot time in seconds plus ticks since boot, both turned into milliseconds. With btime 1000,
  // 250 ticks and 100 ticks per second this gives 1000000 + 2500 = 1002500.
  return boot_seconds * 1000.0 +
         std::stoll(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The visible notice a close gives when the desktop has no tray host (none
// runs under the test display), or null.
GtkWidget* no_tray_notice() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(widget) &&
        std::string_view(gtk_widget_get_name(widget)) == "no-tray-notice")
      found = widget;
  }
  // Only the list belongs to the caller, not the widgets in it, so the returned pointer is
  // borrowed and holds only while the dialog exists.
  g_list_free(toplevels);
  return found;
}

// Launches the manager while this process still runs its window mode, and times how long it takes
// to exit. If the launch fails no exit can ever be reported, so the window mode is ended here at
// once.
void start_second_instance() {
  char* argv[] = {run.manager.data(), const_cast<char*>("/some/path"), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  run.second_started = std::chrono::steady_clock::now();
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to the watch added below; without it GLib would
  // reap the process itself and the exit status would be lost.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                     &error)) {
    run.expect(false, std::string("second start launched: ") + error->message);
    g_error_free(error);
    qm::app::shell::quit_window_mode();
    return;
  }
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer) {
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - run.second_started);
        run.expect(g_spawn_check_wait_status(status, nullptr), "second start exits with code 0");
        std::cout << "measure second_start_exit_ms " << took.count() << std::endl;
        g_spawn_close_pid(child);
        // Set whatever the exit status was: a bad status is already counted as a failure, and the
        // run should still end without waiting for the time limit.
        run.second_exited = true;
        run.maybe_finish();
      },
      nullptr);
}

// The web view's own rendering: what the window shows, independent of how
// the display server composes it.
void save_screenshot(WebWindow& window, std::function<void()> then) {
  // The snapshot finishes after this function has returned, so the continuation moves to the heap.
  // The callback takes it back into a unique_ptr, which frees it after the call.
  auto* next = new std::function<void()>(std::move(then));
  webkit_web_view_get_snapshot(
      window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(data));
        // The error is not asked for: a failed snapshot gives null, which makes `saved` false and
        // the size "none". The continuation runs either way, so a missing picture does not cut off
        // the later checks.
        cairo_surface_t* shot =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::string path = run.out_dir + "/shell-smoke-window.png";
        bool saved = shot && cairo_surface_write_to_png(shot, path.c_str()) == CAIRO_STATUS_SUCCESS;
        std::string size = shot ? std::to_string(cairo_image_surface_get_width(shot)) + "x" +
                                      std::to_string(cairo_image_surface_get_height(shot))
                                : "none";
        if (shot) cairo_surface_destroy(shot);
        run.expect(saved, "screenshot saved to " + path + " (" + size + ")");
        (*next)();
      },
      next);
}

// Compares the page's answers with what is expected, then starts the rest of the run as a chain:
// screenshot, close, notice, second start. Each link is started from the callback of the one
// before, so nothing after the screenshot has happened yet when this returns.
void check_page(WebWindow& window, const Json& result) {
  std::cout << "page answered: " << qm::to_json_text(result) << std::endl;
  // A key absent from the answer reads as null, so comparing it with an expected value fails the
  // check.
  auto at = [&](const char* key) { return result.value(key, Json()); };
  run.expect(at("bridge") == true, "page has window.__QUENLOW_BRIDGE__");
  run.expect(at("version") == Json{{"ok", true}, {"value", qm::identity::kVersion}},
             "get_client_version answers the compiled-in version");
  run.expect(
      at("unknown") == Json{{"ok", false}, {"error", "Command nope not found"}, {"isString", true}},
      "unknown command rejects with the plain text");
  // The defaults lean towards failure: an answer lacking `ok` counts as accepted and one lacking
  // `isString` as not a string, and either fails the check.
  run.expect(at("passwd").value("ok", true) == false && at("passwd").value("isString", false),
             "plugin:shell|open refuses file:///etc/passwd");
  run.expect(at("save") == Json{{"ok", false},
                                {"error", "Command plugin:dialog|save not allowed by ACL"},
                                {"isString", true}},
             "plugin:dialog|save is refused by the ACL");
  run.expect(at("appVersion") == Json{{"ok", true}, {"value", qm::identity::kVersion}},
             "plugin:app|version answers the compiled-in version");
  run.expect(at("dialog") == Json{{"ok", true}, {"value", nullptr}},
             "a cancelled folder dialog answers null");
  // A null answer alone would not prove that a dialog was shown, so this also needs the flag that
  // cancel_file_chooser sets when it finds a chooser in folder mode.
  run.expect(run.dialog_seen, "plugin:dialog|open showed a folder chooser");
  run.expect(at("missingArg").value("ok", true) == false, "missing argument rejects");
  // The value of `n` is left open, because which event arrives first depends on when the page's
  // subscription took effect.
  run.expect(at("event").is_object() && at("event").contains("n"),
             "event sent from a back-end thread reaches the page");
  run.expect(at("handlerHiddenFromPage") == true, "the message handler is out of the page's reach");
  run.expect(at("stayedOnPage") == true, "navigation away from the app origin is refused");
  run.expect(at("popup").is_null(), "window.open makes no second web view");
  run.expect(at("shellOpen") == Json{{"ok", true}, {"value", nullptr}},
             "plugin:shell|open accepts https");
  run.expect(at("unhashedScriptBlocked") == true, "an inline script without its hash is blocked");
  run.expect(at("storage") == "kept", "local storage works on the app origin");
  if (at("fallbackPage") == true)
    run.expect(at("inlineScriptRan") == true, "inline script allowed by its CSP hash");
  // Both times are milliseconds since the epoch, so a page time and a process time can be
  // subtracted: a paint at 1003100 and a start at 1002500 print 600. The line is left out when the
  // page had no paint entry.
  if (at("firstPaintEpochMs").is_number())
    std::cout << "measure cold_start_to_first_paint_ms "
              << static_cast<long>(at("firstPaintEpochMs").get<double>() - process_start_epoch_ms())
              << std::endl;
  std::cout << "measure resident_kib_after_load " << status_kib("VmRSS:") << " (anonymous "
            << status_kib("RssAnon:") << ", file-backed " << status_kib("RssFile:") << ")"
            << std::endl;
  run.expect(qm::event_sink() && qm::event_sink()->is_visible(), "main window reports visible");
  // The picture is of the visible region, so the window is closed only once the snapshot is done.
  // `window` is captured by reference and must outlive that wait.
  save_screenshot(window, [&window] {
    // Closing only hides; the second start must bring it back.
    gtk_window_close(window.gtk_window());
    run_later([] {
      run.expect(!qm::event_sink()->is_visible(), "closing the window hides it");
      GtkWidget* notice = no_tray_notice();
      run.expect(notice != nullptr, "without a tray host the first close says the app runs on");
      if (notice) {
        // g_object_get hands back a newly allocated copy of the string, which is why it is freed
        // below; g_free accepts null.
        gchar* said = nullptr;
        g_object_get(notice, "text", &said, nullptr);
        run.expect(said && std::string_view(said) == "Tessaro Quenlow 仍在后台运行",
                   "the notice names the running app");
        g_free(said);
        // For the eye: what the notice looks like on the test display.
        GdkWindow* drawn = gtk_widget_get_window(notice);
        // A widget that is not realized has no GdkWindow, and then no picture is written. The
        // picture is not a check, so its absence fails nothing.
        if (GdkPixbuf* shot =
                drawn ? gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn),
                                                   gdk_window_get_height(drawn))
                      : nullptr) {
          gdk_pixbuf_save(shot, (run.out_dir + "/shell-no-tray-notice.png").c_str(), "png", nullptr,
                          nullptr);
          g_object_unref(shot);
        }
        // The response signal is emitted before this call returns, so the next check can look for
        // the notice straight away.
        gtk_dialog_response(GTK_DIALOG(notice), GTK_RESPONSE_ACCEPT);
      }
      run.expect(!no_tray_notice(), "\"在后台运行\" closes the notice and keeps the app");
      // Started only after the window was seen hidden; otherwise finding it visible after the
      // hand-over would prove nothing.
      start_second_instance();
    });
  });
}

// Plays the user who cancels the folder chooser that the page asks for.
gboolean cancel_file_chooser(gpointer) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) {
      // The flag is true only for a folder chooser, but a chooser of another kind is cancelled
      // too, so that the page script does not stay blocked on its answer.
      run.dialog_seen = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(widget)) ==
                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
      g_list_free(toplevels);
      return G_SOURCE_REMOVE;
    }
  }
  g_list_free(toplevels);
  // Polls again until a chooser appears, and gives up once the page script has ended and no dialog
  // can be expected from it.
  return run.page_done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Starts the chooser poll and the event thread before the script, since the script waits on both.
// It has to run once only: assigning to `emitter` while it is joinable would end the process.
void on_page_loaded(WebWindow& window) {
  run.main_window = window.gtk_window();
  g_timeout_add(100, cancel_file_chooser, nullptr);
  // Events come from a thread of their own, as the back end's senders do,
  // until the page has its subscription in place and saw one.
  run.emitter = std::thread([] {
    // Bounded at 600 sends 25 ms apart, about 15 seconds, so the thread ends even if the page
    // never answers.
    for (int n = 0; !run.page_done && n < 600; ++n) {
      qm::emit_event("smoke:ping", Json{{"n", n}});
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });
  qm::test::run_page_script(
      window, kPageChecks,
      [](WebWindow& window, const Json& answer) {
        // Set before the checks so that the event thread and the chooser poll stop as soon as the
        // script has answered.
        run.page_done = true;
        check_page(window, answer);
      },
      [](WebWindow&, const std::string& error) {
        run.page_done = true;
        run.expect(false, "page checks ran: " + error);
        // After a script error none of the later steps is started, so nothing else would quit
        // before the time limit.
        qm::app::shell::quit_window_mode();
      });
}

}  // namespace

// Exit code 2 means wrong usage; 1 means a failed check or a window mode that ended with an error.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quenlow-shell-smoke <quenlow-manager> <output folder>\n";
    return 2;
  }
  qm::app::init_logging_from_environment();
  qm::test::read_runtime_log_in_home();
  run.manager = argv[1];
  run.out_dir = argv[2];
  // The page polls the gateway's status: on a port of this run's own.
  qm::test::ReservedPort reservation;
  // Has to be in place before the window mode starts and the page begins polling.
  qm::test::write_gateway_config(reservation.port());

  // Keep-awake is on from start-up (with a backend that always holds) and must be off after
  // quitting.
  struct AlwaysHolds : qm::utils::KeepAwakeBackend {
    // Reports success without asking the system for anything, so the result does not hang on what
    // the desktop session supports.
    qm::Status hold() override { return qm::ok(); }
    void release() override {}
  };
  // Static storage lets the captureless hook below use the switch without capturing it.
  static qm::utils::PreventSleepSwitch keep_awake([] { return std::make_unique<AlwaysHolds>(); });

  qm::app::shell::WindowModeHooks hooks;
  hooks.settings.wanted_prevent_sleep = []() -> qm::Result<bool> { return true; };
  hooks.settings.set_prevent_sleep = [](bool on) { return keep_awake.set(on); };
  hooks.on_page_loaded = on_page_loaded;
  // Calls maybe_finish last, as the second process may already have exited by then, in which case
  // this is what ends the run.
  hooks.after_second_start = [] {
    run.handed_over = true;
    run.expect(qm::event_sink()->is_visible(), "a second start shows the hidden window");
    // The notice is given once a run.
    gtk_window_close(run.main_window);
    run.expect(!no_tray_notice(), "a second close gives no notice");
    run.maybe_finish();
  };
  std::vector<std::string> args{argv[0]};
  // Covers each step that may never come, such as a page that does not load or a second process
  // that does not exit.
  g_timeout_add_seconds(
      90,
      [](gpointer) -> gboolean {
        run.expect(false, "finished within the time limit");
        qm::app::shell::quit_window_mode();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  int code = qm::app::shell::run_window_mode(args, hooks);
  // The time limit can end the window mode while the script is still running, so the flag is set
  // here again. The thread then leaves its loop after at most about one more pause. It is not
  // joinable if the page never loaded.
  run.page_done = true;
  if (run.emitter.joinable()) run.emitter.join();
  // Catches runs that ended early: a window mode that quits by another path can return 0 without
  // the hand-over having taken place.
  run.expect(run.handed_over && run.second_exited, "second start was handed over and ended");
  run.expect(!keep_awake.is_on(), "quitting released keep-awake");
  return code == 0 && run.failures == 0 ? 0 : 1;
}
