#pragma once
// The rows of the log-on start entry in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::autostart {

std::vector<CommandEntry> autostart_command_rows();

}  // namespace qm::commands::autostart
