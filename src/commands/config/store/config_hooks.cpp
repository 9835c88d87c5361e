/*
 * Holds the process's one set of hooks; readers get their own copy, which later installs do not
 * change.
 */
#include "commands/config/store/config_hooks.h"

#include "base/locked_value.h"

namespace qm::commands::config {
namespace {

LockedValue<ConfigHooks>& installed_hooks() {
  // Built on first call, so even an install during static initialisation finds it ready.
  static LockedValue<ConfigHooks> hooks;
  return hooks;
}

}  // namespace

ConfigHooks config_hooks() {
  return installed_hooks().get();
}

void install_config_hooks(const std::function<void(ConfigHooks&)>& edit) {
  installed_hooks().edit(edit);
}

}  // namespace qm::commands::config
