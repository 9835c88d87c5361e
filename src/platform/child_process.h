#pragma once
// Running a child process and collecting what it prints.
//
// A child is started from an argument vector (never through a shell, unless
// the caller names one as the program), with a chosen environment and working
// folder, its standard input on the null device, and its standard output and
// error output captured through pipes that one reader thread drains together,
// so a child that prints more than a pipe holds is never held up. By default
// the child leads a session and process group of its own: ending it also ends
// everything it started (`end_tree`), and it has no controlling terminal, so
// a child that would prompt on /dev/tty fails instead of stalling on the
// terminal the manager was started from.
//
// Typical uses:
//   run_to_end(launch)                    wait as long as the child runs
//   run_with_limit(launch, 45s, 200ms)    end the whole tree at the limit
//   ChildProcess::start(launch) ...       poll, wait and end it yourself
//
// Output readers stop at end of file, or at the latest `reader_grace` after
// the child has ended (a grandchild that escaped the group and still holds the
// pipes cannot keep the caller waiting); what was readable by then is kept.
// Of a stream longer than `kept_output`, only its start and its end are kept
// (ChildOutput says how much was dropped between them), so a child that
// prints without end costs its reader no more than that.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/environment.h"

namespace qm::platform {

// The longest a caller waits for the output readers after the child ended.
inline constexpr std::chrono::milliseconds kReaderGrace{2000};

// The bytes of each output stream kept by default: far more than any answer
// a program is run for, and a bound on one that prints without end.
inline constexpr std::size_t kKeptOutputBytes = std::size_t{16} << 20;

struct ChildSpec {
  // A path, or a bare name looked up in the PATH of the child's environment.
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // The child's whole environment; none inherits this process's environment.
  std::optional<EnvBlock> environment;
  // Empty: the child starts in this process's working folder.
  std::filesystem::path working_dir;
  // The child leads a new session and process group (see `end_tree`).
  bool own_session = true;
  // How long the output readers may go on after the child ended.
  std::chrono::milliseconds reader_grace = kReaderGrace;
  // Of each output stream at most this many bytes are kept: the first half
  // of them and the last half; the bytes between are read and dropped.
  std::size_t kept_output = kKeptOutputBytes;
};

// The bytes dropped from the middle of an output stream: where the gap lies
// in the kept bytes (the start before it, the end after it) and how many
// bytes it stands for. A count of 0: the stream was kept whole.
struct DroppedOutput {
  std::size_t at = 0;
  std::uint64_t count = 0;
};

// What a finished child left: its exit code (128 + signal number when a
// signal ended it) and its two output streams, as raw bytes (the start and
// the end of a stream longer than the launch keeps).
struct ChildOutput {
  int exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
  DroppedOutput stdout_dropped;
  DroppedOutput stderr_dropped;
};

class ChildProcess {
 public:
  // Starts the child; fails with the system error text (e.g. program not found).
  static Result<ChildProcess> start(const ChildSpec& launch);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();  // a child still running is left to itself; readers are stopped

  int pid() const;

  // The exit code when the child has ended, none while it runs.
  Result<std::optional<int>> try_wait();
  // Blocks until the child ends; answers its exit code.
  Result<int> wait();
  // Ends the child and, when it leads its own group, everything in that group
  // (forcefully). Failures are ignored: the child may already be gone.
  void end_tree();
  // Waits for the readers (at most the launch's reader_grace) and answers the
  // bytes kept (with exit code 0: the caller knows the real one). Call after
  // the child has ended.
  ChildOutput collect_output();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts the child and waits for it to end, reading both streams meanwhile.
Result<ChildOutput> run_to_end(const ChildSpec& launch);

// What run_with_limit saw: the child's output, and whether it was ended at the limit.
struct LimitedOutput {
  ChildOutput output;
  bool timed_out = false;
};

// Starts the child and looks at it every `poll` (at once when it ends) until
// it ends or the time since
// the start, counted in whole seconds (fraction dropped), reaches `limit`; then
// ends the whole tree and waits for it. A failure to query the child answers
// its error text (the child is left to itself).
Result<LimitedOutput> run_with_limit(const ChildSpec& launch, std::chrono::seconds limit,
                                     std::chrono::milliseconds poll);

// Looks a bare program name up in a search path ("a:b:c"); answers the first
// executable regular file, none when there is none. A name with a "/" is
// answered unchanged.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  std::string_view search_path);

}  // namespace qm::platform
