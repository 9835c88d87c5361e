#pragma once
// The rows of channels, their plug-ins, logins, test and pairing in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::channels {

std::vector<CommandEntry> channel_command_rows();

}  // namespace qm::commands::channels
