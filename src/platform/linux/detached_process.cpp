#include "platform/detached_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/linux/spawn_arrays.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

int open_output(const AppendFile* file) {
  if (file) return ::fcntl(file->descriptor(), F_DUPFD_CLOEXEC, 0);
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

}  // namespace

Result<ProcessId> launch_detached(const DetachedLaunch& launch) {
  // Everything the child needs is prepared here: between the spawn's fork and
  // exec nothing may allocate.
  auto argv = spawn_argv(launch.program.string(), launch.args);
  auto envp = spawn_envp(launch.environment);

  // Our ends of the child's three streams, closed once it has started.
  UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd output(open_output(launch.stdout_file));
  UniqueFd errors(open_output(launch.stderr_file));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input.get() >= 0) posix_spawn_file_actions_adddup2(&actions, input.get(), 0);
  if (output.get() >= 0) posix_spawn_file_actions_adddup2(&actions, output.get(), 1);
  if (errors.get() >= 0) posix_spawn_file_actions_adddup2(&actions, errors.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (launch.working_dir)
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir->c_str());

  posix_spawnattr_t attributes;
  // A session of its own: no terminal, and no signal sent to our process
  // group (a Ctrl+C in the manager's terminal) reaches it. Signal handling is
  // reset to the defaults.
  init_spawn_attributes(attributes, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, argv.data()[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail(system_error_text(error));

  // The child is not ours to wait for, but the system keeps its exit status
  // until its parent collects it; a quiet waiter does that whenever it ends.
  try {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
    // Without a waiter an ended child stays a zombie until the manager exits.
  }
  return static_cast<ProcessId>(pid);
}

}  // namespace qm::platform
