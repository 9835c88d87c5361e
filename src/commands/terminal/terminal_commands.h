#pragma once
// The page's terminal: interactive shell sessions named by the page. Output
// arrives as `terminal:data` events and ends with one `terminal:exit`.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace qm::commands::terminal {

// Starts a session (24 rows and 100 columns unless given), or answers the id
// of the live session under it unchanged.
Result<std::string> terminal_create_session(std::string session_id,
                                            std::optional<std::uint16_t> cols,
                                            std::optional<std::uint16_t> rows);
// Types the text into the session's shell unchanged.
Status terminal_write(std::string session_id, std::string data);
// Types the command followed by a line feed (none added when it ends with one).
Status terminal_run_command(std::string session_id, std::string command);
Status terminal_resize(std::string session_id, std::uint16_t cols, std::uint16_t rows);
// Everything the session has printed, its last 4 MiB.
Result<std::string> terminal_get_snapshot(std::string session_id);
// Ends the session's shell and frees its id at once.
Status terminal_close(std::string session_id);

}  // namespace qm::commands::terminal
