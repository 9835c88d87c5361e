/*
 * Reads, saves and removes single pairs of the env file. A change is first tried on a loaded copy
 * of the pairs, and the file is touched only once the check accepts the result. save_env_value
 * takes the write lock itself, while the functions with a guard parameter rely on their caller's.
 */
#include "commands/config/store/env_commands.h"

#include "base/log.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/store/config_transaction.h"
#include "utils/shell/env_file.h"

namespace qm::commands::config {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

}  // namespace

Result<std::optional<std::string>> get_env_value(const std::string& key) {
  logger().info("[获取环境变量] 读取环境变量: {}", key);
  auto value = shell::get_env_file_value(shell::env_file_path(), key);
  // The log gets "***" in place of the value.
  if (value)
    logger().debug("[获取环境变量] {}={} (已脱敏)", key, "***");
  else
    logger().debug("[获取环境变量] {} 不存在", key);
  return value;
}

Result<std::string> save_env_value(const std::string& key, const std::string& value) {
  auto file = shell::env_file_path();
  logger().info("[保存环境变量] 保存环境变量: {}", key);
  logger().debug("[保存环境变量] 环境文件路径: {}", file.string());
  // The lock is not reentrant, so code already holding it must call set_env_value instead.
  auto saved = edit_env_file_locked(
      [&](const ConfigWriteGuard& held) { return set_env_value(held, key, value); });
  if (!saved) {
    logger().error("[保存环境变量] ✗ 保存失败: {}", saved.error());
    return fail("保存环境变量失败: {}", saved.error());
  }
  logger().info("[保存环境变量] ✓ 环境变量 {} 保存成功", key);
  return std::string("环境变量已保存");
}

// The gateway takes the pairs at its start, and a model reference may name
// one (`${NAME}`): such a change is judged as a change of that model is.
Status set_env_value(const ConfigWriteGuard&, std::string_view key, std::string_view value) {
  // This map serves only the check; the write below passes just the one pair. The caller's lock
  // keeps other writers out between the two.
  auto pairs = shell::load_env_file();
  pairs[std::string(key)] = std::string(value);
  QM_TRY_STATUS(check_env_write(pairs));
  return shell::set_env_file_value(shell::env_file_path(), key, value);
}

Status remove_env_value(const ConfigWriteGuard&, std::string_view key) {
  auto pairs = shell::load_env_file();
  // Erasing an absent key leaves the map as it was, and the check still runs.
  pairs.erase(std::string(key));
  QM_TRY_STATUS(check_env_write(pairs));
  return shell::remove_env_file_value(shell::env_file_path(), key);
}

}  // namespace qm::commands::config
