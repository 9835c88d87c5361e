/*
 * Runs the desktop process from the single-instance claim until the GTK loop has ended.
 * run_window_mode claims the channel, prepares GTK and the subsystems, applies the saved settings,
 * builds the window and the tray, then blocks in gtk_main. The window sits in a function-local
 * static, where the second-start handler, the tray and the close notice find it. Quitting from the
 * tray or the notice only stops the loop; the exit steps follow in run_window_mode.
 */
#include "app/shell/window_mode.h"

#include <filesystem>

#include "app/shell/main_thread.h"
#include "app/shell/tray.h"
#include "app/shell/web_window.h"
#include "app/subsystems.h"
#include "base/events.h"
#include "base/identity.h"
#include "base/log.h"
#include "commands/terminal/terminal_sessions.h"
#include "platform/instance_channel.h"

namespace qm::app::shell {
namespace {

spdlog::logger& logger() {
  return log::get(log::kApp);
}

constexpr const char* kInstanceChannel = "quenlow-manager";

// Null until run_window_mode stores the window, which is why callers test it.
std::shared_ptr<WebWindow>& the_window() {
  static std::shared_ptr<WebWindow> window;
  return window;
}

void show_main_window() {
  if (auto& window = the_window()) window->show();
}

std::function<void(WebWindow&)>& page_loaded_hook() {
  static std::function<void(WebWindow&)> hook;
  return hook;
}

// Finished loads come again on every reload. The exchange empties the hook before calling it, so a
// later load finds nothing to run.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (auto hook = std::exchange(page_loaded_hook(), nullptr)) hook(*the_window());
}

// Without a tray host a closed window leaves nothing on the desktop: the first
// close of the run says that the manager goes on in the background, how to get
// the window back, and offers to quit instead.
void tell_once_without_tray() {
  static bool told = false;
  // The flag is set only when the notice is shown: a close while a tray host is present does not
  // use it up.
  if (told || tray_host_present()) return;
  told = true;
  auto& window = the_window();
  const std::string name(identity::kWindowTitle);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s 仍在后台运行", name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "当前桌面没有系统托盘，关闭窗口后程序会在后台继续运行，Gateway 不受影响。"
      "再次启动 %s 即可重新打开窗口。",
      name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "退出应用", GTK_RESPONSE_REJECT, "在后台运行",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (window) gtk_window_set_icon(GTK_WINDOW(dialog), gtk_window_get_icon(window->gtk_window()));
  gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
  gtk_widget_set_name(dialog, "no-tray-notice");
  // Closing the notice by other means also emits a response, so only the explicit quit answer ends
  // the application.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint answer, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(shown));
                     if (answer == GTK_RESPONSE_REJECT) quit_window_mode();
                   }),
                   nullptr);
  gtk_widget_show(dialog);
  logger().info("[窗口] 未检测到系统托盘，关闭窗口时已提示程序在后台运行");
}

// With the error_code overload a failed lookup gives an empty string instead of an exception.
std::string working_folder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

}  // namespace

void quit_window_mode() {
  // The window goes at once, even when a command is still running.
  if (auto& window = the_window()) gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
  gtk_main_quit();
}

int run_window_mode(std::span<const std::string> args, WindowModeHooks hooks) {
  log_window_mode_start();

  // A second start hands over to the first, before it needs a display.
  platform::SecondStart this_start{{args.begin(), args.end()}, working_folder()};
  auto after_second_start = hooks.after_second_start;
  auto claim = platform::claim_single_instance(kInstanceChannel, this_start,
                                               [after_second_start](platform::SecondStart) {
                                                 // GTK may only be touched on the main thread, so the
                                                 // handler passes its work there. Before the window
                                                 // exists show_main_window does nothing, but
                                                 // after_second_start still runs.
                                                 run_on_main_thread([after_second_start] {
                                                   logger().info("检测到重复启动，激活现有主窗口");
                                                   show_main_window();
                                                   if (after_second_start) after_second_start();
                                                 });
                                               });
  if (!claim) {
    logger().critical("构建桌面应用失败: {}", claim.error());
    return 1;
  }
  if (std::holds_alternative<platform::HandedOver>(*claim)) return 0;

  if (!gtk_init_check(nullptr, nullptr)) {
    logger().critical("构建桌面应用失败: 无法连接图形显示");
    return 1;
  }

  // The hooks go in first because the settings steps already call into the configuration commands.
  connect_subsystems();
  apply_startup_settings(hooks.settings);

  auto window = WebWindow::create();
  the_window() = window;
  set_event_sink(window);
  page_loaded_hook() = std::move(hooks.on_page_loaded);
  // Connected before gtk_main, since the finished event arrives through the main loop.
  if (page_loaded_hook())
    g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(on_load_changed), nullptr);
  build_tray({.show = show_main_window, .quit = quit_window_mode});
  window->on_closed(tell_once_without_tray);

  gtk_main();

  // Reached once gtk_main returns. The event sink is cleared last, so it is still set while the
  // terminal sessions end.
  commands::terminal::end_all_terminal_sessions();
  release_prevent_sleep_at_exit(hooks.settings.set_prevent_sleep);
  set_event_sink(nullptr);
  return 0;
}

}  // namespace qm::app::shell
