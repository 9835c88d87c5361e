#pragma once
// An interactive shell on a terminal of its own: the manager holds the
// terminal's controlling side, reads what the shell prints, types into it and
// sets its window size; the shell leads a session whose controlling terminal
// this is, so it sees a real terminal (prompt, line editing, job control).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/environment.h"

namespace qm::platform {

struct TerminalSize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 100;
};

struct TerminalCommand {
  // A path, or a bare name looked up in the PATH of `environment`.
  std::string program;
  EnvBlock environment;
  std::filesystem::path working_dir;
};

// The shell started on a terminal. Ending the object ends a shell that still
// runs and collects it, so no zombie stays behind.
class TerminalChild {
 public:
  TerminalChild(TerminalChild&&) noexcept;
  TerminalChild& operator=(TerminalChild&&) noexcept;
  ~TerminalChild();

  int pid() const;
  // The exit code (128 + signal number when a signal ended it) once the
  // shell has ended; none while it runs.
  Result<std::optional<int>> try_wait();
  // As try_wait, but gives the shell up to `limit` to finish ending.
  std::optional<int> exit_code_within(std::chrono::milliseconds limit);
  // Ends the shell as closing a terminal window does: every process group of
  // the shell's session (the shell, the foreground job, the background jobs)
  // hears the hang-up, and a stopped one is continued to hear it; a job that
  // ignores it (nohup) stays. The shell gets `grace` to end, then is killed.
  // Failures are ignored (it may be gone already).
  void end(std::chrono::milliseconds grace);

 private:
  friend class PseudoTerminal;
  explicit TerminalChild(int pid);
  int pid_ = -1;
  std::optional<int> exit_code_;
};

class PseudoTerminal {
 public:
  // Opens a terminal of this size. Error: the system's error text.
  static Result<std::unique_ptr<PseudoTerminal>> open(TerminalSize size);
  ~PseudoTerminal();  // closing hangs the terminal up
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Starts the command as the terminal's session leader, its three standard
  // streams on the terminal. Error: the system's error text.
  Result<TerminalChild> start(const TerminalCommand& command);

  // Changes the window size; the programs on the terminal are told.
  Status resize(TerminalSize size);

  // Writes all the bytes as typed input (blocks while the input queue is full).
  Status write_all(std::string_view bytes);

  // Blocks until output is readable and reads at most `size` bytes; 0 means
  // the output has ended: the shell's side was closed, or `shell_ended`
  // (asked whenever the output has been quiet for a moment) answered true, so
  // that a program the shell left running on the terminal cannot keep the
  // reader waiting. Read errors also count as the end.
  std::size_t read(char* buffer, std::size_t size, const std::function<bool()>& shell_ended);

 private:
  explicit PseudoTerminal(int master, std::string slave_name);
  int master_ = -1;
  std::string slave_name_;
};

}  // namespace qm::platform
