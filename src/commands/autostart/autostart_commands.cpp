/*
 * Reads and switches the desktop's log-on start entry through the platform layer and logs how each
 * command ended. Reading and writing use the same entry name and argument list, so the state
 * reported is that of the entry the switch writes.
 */
#include "commands/autostart/autostart_commands.h"

#include "base/identity.h"
#include "base/log.h"
#include "platform/autostart_entry.h"
#include "platform/elevation.h"

namespace qm::commands::autostart {
namespace {

spdlog::logger& logger() {
  return log::get(log::kAutostart);
}

const std::string kEntryName(identity::kProductName);
const std::string kLaunchArgs[] = {std::string(identity::kAutostartSwitch)};

Result<std::string> switch_entry(bool enabled) {
  if (enabled) {
    // Asked first so that an unknown program path fails with its own message; the path itself is
    // not passed on.
    if (auto program = platform::current_executable_path(); !program)
      return fail("获取当前程序路径失败: {}", program.error());
    QM_TRY_STATUS(platform::enable_autostart(kEntryName, kLaunchArgs));
    return std::string("开机自启动已开启");
  }
  // Switching off what is already off gives the same answer without reaching disable_autostart; a
  // failed state query ends the call here.
  if (!QM_TRY(is_autostart_enabled())) return std::string("开机自启动已关闭");
  QM_TRY_STATUS(platform::disable_autostart(kEntryName));
  return std::string("开机自启动已关闭");
}

}  // namespace

Result<bool> is_autostart_enabled() {
  return platform::autostart_enabled(kEntryName, kLaunchArgs);
}

Result<bool> get_auto_start_enabled() {
  logger().info("[开机自启动] 读取当前状态");
  auto enabled = is_autostart_enabled();
  if (!enabled) {
    logger().error("[开机自启动] 读取状态失败: {}", enabled.error());
    return enabled;
  }
  logger().info("[开机自启动] 当前状态: {}", *enabled);
  return enabled;
}

Result<std::string> set_auto_start_enabled(bool enabled) {
  logger().info("[开机自启动] 设置状态: {}", enabled);
  auto answer = switch_entry(enabled);
  if (!answer) {
    logger().error("[开机自启动] ✗ 设置失败: {}", answer.error());
    return answer;
  }
  logger().info("[开机自启动] ✓ {}", *answer);
  return answer;
}

}  // namespace qm::commands::autostart
