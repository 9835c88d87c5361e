#include "commands/autostart/autostart_command_rows.h"

#include "commands/autostart/autostart_commands.h"

namespace qm::commands::autostart {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> autostart_command_rows() {
  return {
      command("get_auto_start_enabled", get_auto_start_enabled),
      command("set_auto_start_enabled", set_auto_start_enabled, arg<bool>("enabled")),
  };
}

}  // namespace qm::commands::autostart
