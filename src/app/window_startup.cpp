/*
 * Carries out the start-up steps through a table of replaceable functions and turns keep-awake off
 * at exit. default_startup_settings fills the table, and apply_startup_settings runs it in order,
 * turning a returned error into a warning so that the next step still runs.
 */
#include "app/window_startup.h"

#include "base/json_pointer.h"
#include "base/log.h"
#include "commands/config/file_lock/file_lock_startup.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/store/config_document.h"
#include "commands/installer/launcher.h"
#include "utils/prevent_sleep.h"

namespace qm::app {
namespace {
spdlog::logger& logger() {
  return log::get(log::kApp);
}
}  // namespace

StartupSettings default_startup_settings() {
  return {
      .remove_leftover_check_copies = &commands::config::remove_leftover_release_check_copies,
      .fill_protected_file_registry = &commands::config::fill_file_lock_registry,
      // A second, separate load; only a JSON boolean true turns keep-awake on.
      .wanted_prevent_sleep = []() -> Result<bool> {
        auto effective = QM_TRY(commands::config::load_effective_config());
        // A missing key, the string "true" or the number 1 all give false without an error; only a
        // failed load is an error.
        const Json* wanted = find_value(effective, "/meta/manager/preventSleep/enabled");
        return wanted && wanted->is_boolean() && wanted->get<bool>();
      },
      .set_prevent_sleep = &utils::set_prevent_sleep,
      .refresh_earlier_launcher = &commands::installer::refresh_earlier_launcher,
  };
}

void log_window_mode_start() {
  logger().info("Tessaro Quenlow 启动");
}

void apply_startup_settings(const StartupSettings& settings) {
  // This step and the launcher may be left empty. The other functions are called untested, and an
  // empty std::function throws.
  if (settings.remove_leftover_check_copies) settings.remove_leftover_check_copies();
  if (Status filled = settings.fill_protected_file_registry(); !filled)
    logger().warn("初始化统一文件锁失败: {}", filled.error());
  // The lambda gives QM_TRY a function to return from: a failed read skips the setter and lands in
  // `applied`.
  auto applied = [&]() -> Status {
    bool wanted = QM_TRY(settings.wanted_prevent_sleep());
    return settings.set_prevent_sleep(wanted);
  }();
  if (!applied) logger().warn("初始化防睡眠状态失败: {}", applied.error());
  if (settings.refresh_earlier_launcher)
    if (Status refreshed = settings.refresh_earlier_launcher(); !refreshed)
      logger().warn("更新旧版启动入口失败: {}", refreshed.error());
}

// Switches off whatever the setting was, even if keep-awake was never turned on.
void release_prevent_sleep_at_exit(const std::function<Status(bool)>& set_prevent_sleep) {
  if (Status released = set_prevent_sleep(false); !released)
    log::get(log::kPreventSleep).warn("关闭防睡眠状态失败: {}", released.error());
}

}  // namespace qm::app
