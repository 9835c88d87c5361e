#pragma once
// The page's commands for single values of the env file.

#include <optional>
#include <string>

#include "base/result.h"

namespace qm::commands::config {

// The value of `key` in the env file, or null. The value is never logged.
Result<std::optional<std::string>> get_env_value(const std::string& key);

// Sets `key` in the env file under CONFIG_WRITE_LOCK; answers "环境变量已保存"
// or fails with "保存环境变量失败: {}".
Result<std::string> save_env_value(const std::string& key, const std::string& value);

}  // namespace qm::commands::config
