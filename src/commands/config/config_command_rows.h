#pragma once
// The rows of openclaw.json, the env file, the protected-file locks and the gateway token in the
// page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::config {

std::vector<CommandEntry> config_command_rows();

}  // namespace qm::commands::config
