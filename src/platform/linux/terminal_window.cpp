#include "platform/terminal_window.h"

#include "base/text.h"
#include "platform/detached_process.h"
#include "platform/environment.h"

namespace qm::platform {

Status open_terminal_window(const std::string& script) {
  std::string program = "x-terminal-emulator";
  if (auto chosen = env_var("TERMINAL"); chosen && !trim(*chosen).empty())
    program = std::string(trim(*chosen));
  // "-e program args..." is the one way of naming a command that
  // x-terminal-emulator promises and that the common emulators share.
  DetachedLaunch launch{
      .program = program,
      .args = {"-e", "sh", "-c", script},
      .environment = current_environment(),
      .working_dir = home_dir(),
  };
  if (auto started = launch_detached(launch); !started)
    return fail("启动终端 {} 失败: {}", program, started.error());
  return ok();
}

}  // namespace qm::platform
