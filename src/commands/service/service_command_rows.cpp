#include "commands/service/service_command_rows.h"

#include "commands/service/client_version.h"
#include "commands/service/service_commands.h"

namespace qm::commands::service {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> service_command_rows() {
  return {
      command("get_client_version", get_client_version),
      command("get_service_status", get_service_status),
      command("start_service", start_service),
      command("stop_service", stop_service),
      command("restart_service", restart_service),
      command("wait_service_job", wait_service_job),
  };
}

}  // namespace qm::commands::service
