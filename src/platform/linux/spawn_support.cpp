/*
 * Starts children on descriptors the caller supplies and translates their wait statuses.
 * spawn_child() finds the program first, then queues the stream setup as file actions, which the
 * child carries out in order before exec. The caller still owns the descriptors it passed in and
 * has to reap the pid it gets back.
 */
#include "platform/linux/spawn_support.h"

#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/linux/spawn_arrays.h"
#include "platform/system_error.h"

namespace qm::platform {

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int ends[2];
  // Close-on-exec applies to these two descriptors, not to copies made by dup2, so a child keeps
  // just the copies placed on its standard streams.
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(last_system_error_text());
  return std::pair<UniqueFd, UniqueFd>{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137, the number a shell would report.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string search_path_of(const ChildSpec& launch) {
  if (launch.environment) {
    for (const auto& [name, value] : *launch.environment)
      if (name == "PATH") return value;
    return {};
  }
  return env_var("PATH").value_or("");
}

Result<pid_t> spawn_child(const ChildSpec& launch, int stdin_fd, int stdout_fd, int stderr_fd) {
  auto program = find_program(launch.program, search_path_of(launch));
  if (!program) return fail(system_error_text(ENOENT));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd < 0)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  // Descriptors that other threads opened without close-on-exec stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!launch.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());

  posix_spawnattr_t attributes;
  // A session leader also leads its process group, whose id is its pid.
  init_spawn_attributes(attributes, launch.own_session ? POSIX_SPAWN_SETSID : 0);

  // The child sees the program name as the launch wrote it in argv[0], while the file executed is
  // the path found above.
  auto argv = spawn_argv(launch.program, launch.args);
  auto envp = spawn_envp(launch.environment ? *launch.environment : current_environment());

  pid_t pid = -1;
  int spawned =
      ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) return fail(system_error_text(spawned));
  return pid;
}

void ignore_broken_pipe_signal() {
  static std::once_flag ignored;
  std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace qm::platform
