#pragma once
// The rows of probes of the gateway, its port and the installed OpenClaw in the page's command
// table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::process {

std::vector<CommandEntry> process_command_rows();

}  // namespace qm::commands::process
