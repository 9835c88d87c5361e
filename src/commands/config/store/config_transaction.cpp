#include "commands/config/store/config_transaction.h"

#include "base/log.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_save.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::config {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

}  // namespace

struct ConfigTransactionSteps {
  // Lock, load, edit, save, unlock. Answers whether the file was written.
  static Result<bool> save_under_lock(const std::function<Status(ConfigEdit&)>& edit) {
    auto guard = lock_config_write();
    ConfigEdit transaction(QM_TRY(load_effective_config()));
    QM_TRY_STATUS(edit(transaction));
    if (!transaction.save_) return false;
    if (auto saved = save_openclaw_config(transaction.document_); !saved) {
      if (transaction.undo_) transaction.undo_();
      return fail(std::move(saved).error());
    }
    return true;
  }
};

Status run_config_transaction(const ConfigChange& change,
                              const std::function<Status(ConfigEdit&)>& edit) {
  auto saved = ConfigTransactionSteps::save_under_lock(edit);
  if (!saved) {
    logger().error("[配置] ✗ {} 保存失败: {}", change.label, saved.error());
    return fail(std::move(saved).error());
  }
  if (!*saved) return ok();
  logger().info("[配置] ✓ {} 已保存", change.label);
  if (!change.refresh_gateway) return ok();
  auto refresh = config_hooks().refresh_gateway_after_config_change;
  if (!refresh) {
    logger().warn("[配置] Gateway 刷新未接入，{} 保存后未刷新运行中的 Gateway", change.label);
    return ok();
  }
  return refresh(change.label);
}

Status edit_env_file_locked(const std::function<Status()>& edit) {
  auto guard = lock_config_write();
  return edit();
}

}  // namespace qm::commands::config
