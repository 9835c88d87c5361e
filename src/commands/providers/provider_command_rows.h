#pragma once
// The rows of AI providers and models in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::providers {

std::vector<CommandEntry> provider_command_rows();

}  // namespace qm::commands::providers
