#pragma once
// A visible terminal window for the user, running a script of ours.

#include <string>

#include "base/result.h"

namespace qm::platform {

// Opens the user's terminal emulator ($TERMINAL when set and not blank, else
// x-terminal-emulator) with "-e sh -c <script>", in the home folder, and
// returns without waiting: the window lives on its own. The script is run as
// given, so it must be the program's own text, never built from outside
// input. Fails when the emulator cannot be started: "启动终端 {} 失败: {}".
Status open_terminal_window(const std::string& script);

}  // namespace qm::platform
