#pragma once
// The rows of the doctor, system information, downloads and folders in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::system {

std::vector<CommandEntry> system_command_rows();

}  // namespace qm::commands::system
