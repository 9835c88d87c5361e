/*
 * Binds the page's terminal command names to the functions in terminal_commands, giving for each
 * parameter the key, the type and whether it may be left out.
 */
#include "commands/terminal/terminal_command_rows.h"

#include "commands/terminal/terminal_commands.h"

namespace qm::commands::terminal {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> terminal_command_rows() {
  // Keys stand in the order of the function's parameters; cols and rows share one type, so
  // swapping them would still compile.
  return {
      command("terminal_create_session", terminal_create_session, arg<std::string>("sessionId"),
              opt<std::uint16_t>("cols"), opt<std::uint16_t>("rows")),
      command("terminal_write", terminal_write, arg<std::string>("sessionId"),
              arg<std::string>("data")),
      command("terminal_run_command", terminal_run_command, arg<std::string>("sessionId"),
              arg<std::string>("command")),
      command("terminal_resize", terminal_resize, arg<std::string>("sessionId"),
              arg<std::uint16_t>("cols"), arg<std::uint16_t>("rows")),
      command("terminal_get_snapshot", terminal_get_snapshot, arg<std::string>("sessionId")),
      command("terminal_close", terminal_close, arg<std::string>("sessionId")),
  };
}

}  // namespace qm::commands::terminal
