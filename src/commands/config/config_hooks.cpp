/*
 * Keeps one process-wide set of hooks behind a mutex; callers get a copy, so they run hooks
 * without holding it.
 */
#include "commands/config/config_hooks.h"

#include <mutex>

namespace qm::commands::config {
namespace {

std::mutex hooks_mutex;
ConfigHooks installed_hooks;

}  // namespace

ConfigHooks config_hooks() {
  std::lock_guard lock(hooks_mutex);
  return installed_hooks;
}

// The edit runs with the mutex held, so it must not call config_hooks or install_config_hooks
// itself.
void install_config_hooks(const std::function<void(ConfigHooks&)>& edit) {
  std::lock_guard lock(hooks_mutex);
  edit(installed_hooks);
}

}  // namespace qm::commands::config
