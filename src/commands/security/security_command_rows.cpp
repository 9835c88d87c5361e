#include "commands/security/security_command_rows.h"

#include "commands/security/security_commands.h"

namespace qm::commands::security {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> security_command_rows() {
  return {
      command("run_security_scan", run_security_scan),
      command("fix_security_issues", fix_security_issues,
              arg<std::vector<std::string>>("issueIds")),
  };
}

}  // namespace qm::commands::security
