/*
 * Turns the page's terminal calls into work on the session table. Every call except create looks
 * its session up by id and fails when there is none. The lookup hands back a shared pointer, so
 * the session stays alive through the call even if its reader drops it from the table meanwhile.
 */
#include "commands/terminal/terminal_commands.h"

#include "commands/terminal/terminal_sessions.h"

namespace qm::commands::terminal {

Result<std::string> terminal_create_session(std::string session_id,
                                            std::optional<std::uint16_t> cols,
                                            std::optional<std::uint16_t> rows) {
  platform::TerminalSize size;
  // Each side is replaced on its own: cols 120 without rows gives 24 rows by 120 columns.
  if (rows) size.rows = *rows;
  if (cols) size.cols = *cols;
  return create_terminal_session(session_id, size);
}

Status terminal_write(std::string session_id, std::string data) {
  return write_terminal_input(session_id, data);
}

Status terminal_run_command(std::string session_id, std::string command) {
  // An empty command becomes a lone line feed, as if only Enter were pressed.
  if (!command.ends_with('\n')) command += '\n';
  return write_terminal_input(session_id, command);
}

Status terminal_resize(std::string session_id, std::uint16_t cols, std::uint16_t rows) {
  auto session = QM_TRY(find_terminal_session(session_id));
  std::lock_guard lock(session->master_mutex);
  if (auto resized = session->terminal->resize({.rows = rows, .cols = cols}); !resized)
    return fail("调整终端尺寸失败: {}", resized.error());
  return ok();
}

Result<std::string> terminal_get_snapshot(std::string session_id) {
  auto session = QM_TRY(find_terminal_session(session_id));
  std::lock_guard lock(session->output_mutex);
  return session->output.snapshot();
}

Status terminal_close(std::string session_id) {
  auto session = QM_TRY(find_terminal_session(session_id));
  end_terminal_session(session_id, session);
  return ok();
}

}  // namespace qm::commands::terminal
