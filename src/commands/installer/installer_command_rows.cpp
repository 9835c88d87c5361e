#include "commands/installer/installer_command_rows.h"

#include "commands/installer/environment_check.h"
#include "commands/installer/initial_config.h"
#include "commands/installer/node_deployment.h"
#include "commands/installer/openclaw_deployment.h"
#include "commands/installer/openclaw_update.h"
#include "commands/installer/uninstall.h"

namespace qm::commands::installer {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> installer_command_rows() {
  return {
      command("check_environment", check_environment),
      command("install_nodejs", install_nodejs),
      command("install_openclaw", install_openclaw),
      command("init_openclaw_config", init_openclaw_config),
      command("check_openclaw_update", check_openclaw_update),
      command("update_openclaw", update_openclaw),
      command("uninstall_openclaw", uninstall_openclaw, arg<UninstallOptions>("options")),
  };
}

}  // namespace qm::commands::installer
