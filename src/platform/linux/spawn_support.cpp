#include "platform/linux/spawn_support.h"

#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/system_error.h"

namespace qm::platform {

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(last_system_error_text());
  return std::pair<UniqueFd, UniqueFd>{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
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

void ignore_broken_pipe_signal() {
  static std::once_flag ignored;
  std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace qm::platform
