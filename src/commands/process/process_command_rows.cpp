#include "commands/process/process_command_rows.h"

#include "commands/process/probes.h"

namespace qm::commands::process {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> process_command_rows() {
  return {
      command("probe_service_ready", probe_service_ready),
      command("check_port_in_use", check_port_in_use, arg<std::uint16_t>("port")),
      command("get_openclaw_version", get_openclaw_version),
      command("check_openclaw_installed", check_openclaw_installed),
  };
}

}  // namespace qm::commands::process
