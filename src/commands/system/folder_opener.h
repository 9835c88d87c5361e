#pragma once
// Opening a folder in the desktop's file manager (the system opener).

#include <string>

#include "base/result.h"

namespace qm::commands::system {

// Runs the system opener on `path` and waits for it: a blank path fails with
// "目录路径不能为空" before anything starts; a failed start or wait with
// "打开目录失败: <system text>"; a non-zero exit code with
// "打开目录失败，退出码: <code>".
Status open_in_file_manager(const std::string& path);

// Opens the OpenClaw state folder; answers its path.
Result<std::string> open_config_dir();

// Opens a folder the page names; answers the path exactly as given. Only an
// absolute path of an existing folder is handed to the opener, so that a page
// value can neither be read as one of its options nor open a file or a
// program.
Result<std::string> open_directory(const std::string& path);

}  // namespace qm::commands::system
