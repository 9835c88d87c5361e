#include <string>
#include <vector>

#include "app/run_modes.h"
#include "app/shell/window_mode.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto handlers = qm::app::default_mode_handlers();
  handlers.window = [&args] { return qm::app::shell::run_window_mode(args); };
  return qm::app::app_main(args, handlers);
}
