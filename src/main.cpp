#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_modes.h"
#include "app/shell/window_mode.h"
#include "base/log.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto handlers = qm::app::default_mode_handlers();
  handlers.window = [&args]() -> int {
    int code = qm::app::shell::run_window_mode(args);
    // Commands still running (a gateway restart waits up to 45 s) are not
    // waited for: the user has quit. Files are written atomically, so none is
    // left half written.
    qm::log::flush_all();
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return qm::app::app_main(args, handlers);
}
