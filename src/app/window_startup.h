#pragma once
// The window mode's start-up steps that need no window: the start line, the
// leftover copies of configuration checks, the protected-file registry and the
// keep-awake state from the saved settings, and the release of keep-awake at
// exit. Failures are warnings; start-up goes on.

#include <functional>

#include "base/result.h"

namespace qm::app {

// What start-up takes from the configuration store.
struct StartupSettings {
  // Removes what checks of a manager killed meanwhile left beside openclaw.json.
  std::function<void()> remove_leftover_check_copies;
  // Fills the protected-file registry from the effective configuration.
  std::function<Status()> fill_protected_file_registry;
  // The wanted keep-awake state from the effective configuration.
  std::function<Result<bool>()> wanted_prevent_sleep;
  std::function<Status(bool)> set_prevent_sleep;
  // Rewrites a user launcher left by an earlier manager.
  std::function<Status()> refresh_earlier_launcher;
};

// The configuration store's functions for the steps above.
StartupSettings default_startup_settings();

void log_window_mode_start();
// The leftover check copies, the protected-file registry, keep-awake, then the
// launcher; each failure only logs its warning.
void apply_startup_settings(const StartupSettings& settings);
// At exit: keep-awake off; a failure is logged.
void release_prevent_sleep_at_exit(const std::function<Status(bool)>& set_prevent_sleep);

}  // namespace qm::app
