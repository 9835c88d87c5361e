#include <string>
#include <vector>

#include "app/run_modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return qm::app::app_main(args, qm::app::default_mode_handlers());
}
