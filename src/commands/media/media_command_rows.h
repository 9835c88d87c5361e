#pragma once
// The rows of the multimodal defaults in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::media {

std::vector<CommandEntry> media_command_rows();

}  // namespace qm::commands::media
