#pragma once
// The rows of agents and their bootstrap files in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::agents {

std::vector<CommandEntry> agent_command_rows();

}  // namespace qm::commands::agents
