#pragma once
// The page's commands for single values of the env file, and its writers for
// the commands that change it together with openclaw.json.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::config {

// The value of `key` in the env file, or null. The value is never logged.
Result<std::optional<std::string>> get_env_value(const std::string& key);

// Sets `key` in the env file under CONFIG_WRITE_LOCK; answers "环境变量已保存"
// or fails with "保存环境变量失败: {}".
Result<std::string> save_env_value(const std::string& key, const std::string& value);

// The env file's read-modify-writes (shell::set_env_file_value and
// shell::remove_env_file_value on env_file_path()), with their errors.
Status set_env_value(const ConfigWriteGuard& held, std::string_view key, std::string_view value);
Status remove_env_value(const ConfigWriteGuard& held, std::string_view key);

}  // namespace qm::commands::config
