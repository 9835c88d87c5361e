#pragma once
// Starting the gateway at log-on: the desktop's autostart entry that runs
// this executable with --quenlow-autostart-service. The settings page
// switches the same entry through the shell's autostart plug-in.

#include <string>

#include "base/result.h"

namespace qm::commands::autostart {

// Whether the entry exists, starts this executable with the autostart switch
// and is not switched off by the desktop.
Result<bool> is_autostart_enabled();

Result<bool> get_auto_start_enabled();
// Answers "开机自启动已开启" or "开机自启动已关闭". Disabling leaves an entry
// alone that would not start this manager's autostart run anyway.
Result<std::string> set_auto_start_enabled(bool enabled);

}  // namespace qm::commands::autostart
