#pragma once
// The install wizards: a terminal window of its own that walks the user
// through installing Node.js or OpenClaw by hand, outside the managed install.
// The manager starts it and forgets it.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::commands::updates {

// The sh script of the wizard for "nodejs" or "openclaw" (exactly these
// words); none for any other. Fixed texts only.
std::optional<std::string_view> install_wizard_script(std::string_view install_type);

// Command: opens the wizard's terminal and answers "已打开安装终端" at once;
// "未知的安装类型: {}" for any other type, the terminal's error when it cannot
// be started.
Result<std::string> open_install_terminal(const std::string& install_type);

}  // namespace qm::commands::updates
