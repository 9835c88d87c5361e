#pragma once
// The rows of memory and its workspace files in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::memory {

std::vector<CommandEntry> memory_command_rows();

}  // namespace qm::commands::memory
