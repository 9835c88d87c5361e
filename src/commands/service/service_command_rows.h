#pragma once
// The rows of the gateway service: its status, start, stop and restart in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::service {

std::vector<CommandEntry> service_command_rows();

}  // namespace qm::commands::service
