#pragma once
// The rows of skills in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::skills {

std::vector<CommandEntry> skill_command_rows();

}  // namespace qm::commands::skills
