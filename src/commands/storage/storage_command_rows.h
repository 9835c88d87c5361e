#pragma once
// The rows of storage cleanup and media files in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::storage {

std::vector<CommandEntry> storage_command_rows();

}  // namespace qm::commands::storage
