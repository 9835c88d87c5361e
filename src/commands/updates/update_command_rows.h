#pragma once
// The rows of the manager's own update and the install terminal in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::updates {

std::vector<CommandEntry> update_command_rows();

}  // namespace qm::commands::updates
