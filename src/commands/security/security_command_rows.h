#pragma once
// The rows of the security scan in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::security {

std::vector<CommandEntry> security_command_rows();

}  // namespace qm::commands::security
