#pragma once
// The rows of the logs in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::logs {

std::vector<CommandEntry> log_command_rows();

}  // namespace qm::commands::logs
