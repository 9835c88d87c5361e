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

}  // namespace qm::app::shell
