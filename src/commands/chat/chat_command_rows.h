#pragma once
// The rows of chat transcripts and trace events in the page's command table.

#include <vector>

#include "commands/command_row.h"

namespace qm::commands::chat {

std::vector<CommandEntry> chat_command_rows();

}  // namespace qm::commands::chat
