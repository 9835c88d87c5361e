#pragma once
// The rows of the terminal sessions in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::terminal {

std::vector<CommandEntry> terminal_command_rows();

}  // namespace qm::commands::terminal
