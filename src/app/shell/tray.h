#pragma once
// The tray icon `main-tray` with its menu: "显示窗口", a separator, "退出应用".

#include <functional>

namespace qm::app::shell {

struct TrayActions {
  std::function<void()> show;
  std::function<void()> quit;
};

// Builds the icon; a desktop without a tray host shows nothing, and start-up goes on.
void build_tray(TrayActions actions);

// Whether the desktop shows tray icons now: a status-notifier host is
// registered on the session bus (GNOME has none without an extension).
bool tray_host_present();

}  // namespace qm::app::shell
