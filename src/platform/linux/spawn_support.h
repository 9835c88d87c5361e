#pragma once
// What every start of a child with pipes shares: the pipes, the search path
// its program is looked up in, the exit code read from a wait status, and
// the one setting that a write to a vanished reader fails instead of ending
// the manager.

#include <string>
#include <utility>

#include <sys/types.h>

#include "base/result.h"
#include "platform/child_process.h"
#include "platform/linux/unique_fd.h"

namespace qm::platform {

// A pipe closed on exec: its read end, then its write end.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe();

// The exit code of a wait status; 128 + the signal number for a child that a
// signal ended.
int exit_code_of(int status);

// The PATH the child's program is looked up in: its own environment's when
// the launch gives one (empty when that lacks PATH), else this process's.
std::string search_path_of(const ChildSpec& launch);

// Starts the launch's program (looked up in its search path) with these
// descriptors as its standard streams (a negative `stdin_fd`: /dev/null), in
// the launch's working folder, and in a session of its own when the launch
// asks for one. Descriptors beyond the three are closed in the child.
Result<pid_t> spawn_child(const ChildSpec& launch, int stdin_fd, int stdout_fd, int stderr_fd);

// SIGPIPE is ignored from the first call on (once per process), so that a
// write to a pipe or terminal whose other side is gone is an error text.
void ignore_broken_pipe_signal();

}  // namespace qm::platform
