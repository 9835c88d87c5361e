#pragma once
// The rows of the installation of Node and OpenClaw, its update and removal in the page's command
// table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::installer {

std::vector<CommandEntry> installer_command_rows();

}  // namespace qm::commands::installer
