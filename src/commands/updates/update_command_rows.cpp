#include "commands/updates/update_command_rows.h"

#include "commands/updates/client_update_check.h"
#include "commands/updates/client_update_download.h"
#include "commands/updates/install_terminal.h"

namespace qm::commands::updates {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> update_command_rows() {
  return {
      command("open_install_terminal", open_install_terminal, arg<std::string>("installType")),
      command("check_client_update", check_client_update),
      command("download_client_update", download_client_update),
  };
}

}  // namespace qm::commands::updates
