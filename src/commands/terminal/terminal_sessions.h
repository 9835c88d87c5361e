#pragma once
// The process-wide table of terminal sessions, named by the caller. A session
// is a login shell on a terminal of its own; its reader thread drains the
// output into the session's buffer and on to the page, and removes the
// session from the table when the output ends. The table lock is held only
// for a lookup, an insertion or a removal; a session's parts each have their
// own lock, and at most one of them is held at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/terminal/terminal_output.h"
#include "platform/environment.h"
#include "platform/pseudo_terminal.h"

namespace qm::commands::terminal {

struct TerminalSession {
  TerminalSession(std::unique_ptr<platform::PseudoTerminal> opened, platform::TerminalChild shell)
      : terminal(std::move(opened)), child(std::move(shell)) {}

  std::mutex output_mutex;
  OutputBuffer output;
  // The output on its way to the page; set once when the session's jobs start.
  std::shared_ptr<OutputChannel> channel;
  std::mutex writer_mutex;
  std::mutex master_mutex;
  std::mutex child_mutex;
  // Destroyed after `child`, so a shell that still runs is ended and
  // collected before its terminal is hung up.
  std::unique_ptr<platform::PseudoTerminal> terminal;
  platform::TerminalChild child;
};

// The session registered under the id. "找不到终端会话: {}" when there is none.
Result<std::shared_ptr<TerminalSession>> find_terminal_session(const std::string& session_id);

// Removes the entry of the id; with `own`, only when the entry is that session
// (a newer session registered under the same id stays).
void remove_terminal_session(const std::string& session_id, const TerminalSession* own = nullptr);

// How long a closed session's shell has to end on its hang-up before it is killed.
inline constexpr std::chrono::milliseconds kHangUpGrace{1000};

// Ends the session's shell and its jobs as closing a terminal window does
// (TerminalChild::end) and frees its id at once.
void end_terminal_session(const std::string& session_id,
                          const std::shared_ptr<TerminalSession>& session);

// Ends every session; the manager calls it on its way out, so that no job
// started in its terminal outlives it.
void end_all_terminal_sessions();

// Writes all the bytes to the session's shell as typed input.
Status write_terminal_input(const std::string& session_id, std::string_view bytes);

// The shell's environment: the manager's own, TERM, COLORTERM, the extended
// PATH, the OpenClaw locations and gateway token, then the env file's pairs
// (which win over everything before them).
platform::EnvBlock terminal_environment();

// Starts a session under the id, or answers the id of the live session
// already registered under it (its size left as it is).
Result<std::string> create_terminal_session(const std::string& session_id,
                                            platform::TerminalSize size);

}  // namespace qm::commands::terminal
