/*
 * Opens a target through xdg-open, found on the PATH. One function starts it and returns at once,
 * reporting only whether the start worked; the other waits for it to end and returns its exit
 * code.
 */
#include "platform/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/child_process.h"

extern char** environ;

namespace qm::platform {

Status open_with_system_opener(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // argv needs writable strings, hence the copies. No shell is involved, so spaces or quotes in
  // the target stay part of one argument.
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number rather than setting errno.
  if (spawned != 0) return fail("无法启动 xdg-open: {}", std::strerror(spawned));
  // The opener hands over to the handler and ends; reap it off the caller's thread.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok();
}

Result<int> run_system_opener(const std::string& target) {
  ChildSpec launch{.program = "xdg-open", .args = {target}};
  auto ended = QM_TRY(run_to_end(launch));
  return ended.exit_code;
}

}  // namespace qm::platform
