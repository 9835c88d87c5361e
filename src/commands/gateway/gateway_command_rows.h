#pragma once
// The rows of the page's access to the gateway in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::gateway {

std::vector<CommandEntry> gateway_command_rows();

}  // namespace qm::commands::gateway
