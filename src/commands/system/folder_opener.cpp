/*
 * Hands a folder to the system opener and turns its exit code into a Status, with open_config_dir
 * supplying the state folder itself and open_directory vetting the page's path before both reach
 * open_in_file_manager.
 */
#include "commands/system/folder_opener.h"

#include <filesystem>

#include "base/text.h"
#include "platform/opener.h"
#include "utils/shell/locations.h"

namespace qm::commands::system {

Status open_in_file_manager(const std::string& path) {
  if (trim(path).empty()) return fail("目录路径不能为空");
  auto exit_code = platform::run_system_opener(path);
  if (!exit_code) return fail("打开目录失败: {}", exit_code.error());
  if (*exit_code != 0) return fail("打开目录失败，退出码: {}", *exit_code);
  return ok();
}

Result<std::string> open_config_dir() {
  auto folder = path_text(shell::openclaw_state_dir());
  QM_TRY_STATUS(open_in_file_manager(folder));
  return folder;
}

Result<std::string> open_directory(const std::string& path) {
  if (trim(path).empty()) return fail("目录路径不能为空");
  std::filesystem::path folder(path);
  if (!folder.is_absolute()) return fail("目录路径必须是绝对路径: {}", path);
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined gets the same answer
  // as a missing folder.
  if (!std::filesystem::is_directory(folder, error)) return fail("目录不存在: {}", path);
  QM_TRY_STATUS(open_in_file_manager(path));
  return path;
}

}  // namespace qm::commands::system
