#include "commands/installer/uninstall.h"

#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "commands/installer/install_folder.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/installer_timings.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/packages/download.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/staging.h"
#include "commands/packages/trash_removal.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/legacy_service.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"
#include "utils/shell/runners.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

// The `openclaw` the install wizard put in the user's own npm folder (no
// elevation needed there; a plain `npm -g` would aim at the system's
// folder). npm runs with no secret and in the manager's own folder: a
// project's `.npmrc` where the manager was started could move the prefix or
// name a registry.
void uninstall_npm_openclaw() {
  auto home = platform::home_dir();
  if (!home) return;
  (void)shell::run_program(
      {.program = "npm",
       .args = {"uninstall", "-g", "--prefix", (*home / ".npm-global").string(), "openclaw"},
       .environment = shell::npm_environment(),
       .working_dir = shell::children_folder()});
}

void delete_launcher() {
  std::error_code error;
  // A link is deleted as a link, also one whose target is gone.
  fs::remove(shell::user_openclaw_cmd_path(), error);
}

// Everything the removals need, checked before the first step: an uninstall
// refused half-way has stopped the gateway and taken the launcher while the
// install stays.
Status check_uninstall(const UninstallOptions& options) {
  QM_TRY_STATUS(check_install_folder());
  if (options.remove_config_data)
    QM_TRY_STATUS(packages::check_removable(shell::openclaw_state_dir()));
  QM_TRY(packages::trash_folder());
  return ok();
}

}  // namespace

std::string uninstall_summary(bool runtime_removed, bool state_removed) {
  std::vector<std::string_view> parts{"OpenClaw Core 已卸载"};
  if (runtime_removed) {
    parts.push_back("内置 Node Runtime 已删除");
    parts.push_back("如系统已单独安装 Node.js，node 命令仍可能可用");
  } else {
    parts.push_back("内置 Node Runtime 已保留");
  }
  parts.push_back(state_removed ? "~/.openclaw 数据已清空" : "~/.openclaw 数据已保留");
  return fmt::format("{}", fmt::join(parts, "，"));
}

Status remove_install_dir_except_runtime() {
  QM_TRY_STATUS(check_install_folder());
  auto home = shell::openclaw_home();
  if (!platform::path_exists(home)) return ok();
  auto entries = platform::list_folder(home);
  if (!entries) return fail("读取安装目录失败: {}", entries.error());
  auto runtime = shell::runtime_dir();
  for (const auto& entry : *entries) {
    if (entry == runtime) continue;
    std::error_code error;
    auto own = fs::symlink_status(entry, error);
    if (error) return fail("读取安装目录项失败: {}", platform::system_error_text(error));
    // The trash's attempts and pauses are for folders that something holds;
    // a file given to it would only be retried before the final deletion.
    if (fs::is_directory(own)) {
      QM_TRY_STATUS(packages::remove_dir_via_trash(entry));
    } else {
      QM_TRY_STATUS(packages::remove_file_if_exists(entry));
    }
  }
  return ok();
}

Result<OperationResult> uninstall_openclaw(const UninstallOptions& options) {
  auto operation = QM_TRY(claim_installer_operation(InstallerLines::kLogsOnly));
  packages::installer_log("[卸载] 开始卸载 OpenClaw");
  if (auto ready = check_uninstall(options); !ready) {
    packages::installer_log("[卸载] 卸载未开始: {}", ready.error());
    return fail(std::move(ready).error());
  }
  packages::sweep_installer_leftovers();
  (void)cli::run_openclaw(
      {.args = {"gateway", "stop"}, .limit = service::gateway_timings().stop_limit});
  auto gateway = service::stop_gateway_and_hold();
  std::this_thread::sleep_for(installer_timings().after_gateway_stop);
  (void)service::uninstall_gateway_service();
  uninstall_npm_openclaw();
  delete_launcher();

  if (options.remove_node_runtime) {
    QM_TRY_STATUS(packages::remove_dir_via_trash(shell::openclaw_home()));
  } else {
    QM_TRY_STATUS(remove_install_dir_except_runtime());
  }
  if (options.remove_config_data)
    QM_TRY_STATUS(packages::remove_dir_via_trash(shell::openclaw_state_dir()));

  auto runtime = shell::runtime_dir();
  if (options.remove_node_runtime && platform::path_exists(runtime))
    return OperationResult{false, "OpenClaw 已卸载，但内置 Node Runtime 仍残留",
                           fmt::format("请检查目录是否仍被占用: {}", path_text(runtime))};
  return OperationResult{true,
                         uninstall_summary(options.remove_node_runtime, options.remove_config_data),
                         std::nullopt};
}

}  // namespace qm::commands::installer
