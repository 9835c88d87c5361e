/*
 * Installs the run-time hooks one after another: the keep-awake setter is written straight into
 * the configuration hooks, and the rest comes from install functions.
 */
#include "app/subsystems.h"

#include "commands/agents/agent_commands.h"
#include "commands/config/file_lock/file_lock_startup.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/media/media_scripts.h"
#include "commands/service/gateway_refresh.h"
#include "utils/prevent_sleep.h"

namespace qm::app {

void connect_subsystems() {
  // The callback gets the hook record by reference and sets this one member only.
  commands::config::install_config_hooks([](commands::config::ConfigHooks& hooks) {
    hooks.set_prevent_sleep = &utils::set_prevent_sleep;
  });
  commands::config::install_gateway_section_reader();
  commands::config::install_file_lock_hooks();
  commands::service::install_gateway_config_hooks();
  commands::agents::install_agent_config_hooks();
  commands::media::install_media_script_hooks();
}

}  // namespace qm::app
