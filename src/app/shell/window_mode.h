#pragma once
// The window mode: single instance, the window `main` with its page, the tray,
// the start-up settings and the event loop until the user quits.

#include <functional>
#include <span>
#include <string>

#include "app/window_startup.h"

namespace qm::app::shell {

class WebWindow;

struct WindowModeHooks {
  StartupSettings settings = default_startup_settings();
  // For the shell's own tests: called on the main thread when the page has
  // loaded for the first time, and after a second start was handed over.
  std::function<void(WebWindow&)> on_page_loaded;
  std::function<void()> after_second_start;
};

// `args` is the whole command line; answers the process exit code.
int run_window_mode(std::span<const std::string> args, WindowModeHooks hooks = {});

// Ends the event loop (the tray's quit entry); the process then exits with 0.
void quit_window_mode();

}  // namespace qm::app::shell
