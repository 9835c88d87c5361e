#pragma once
// The rows of the cron jobs in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::cron {

std::vector<CommandEntry> cron_command_rows();

}  // namespace qm::commands::cron
