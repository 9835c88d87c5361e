#pragma once
// One installer operation at a time in the whole process: install, update
// and uninstall share the staging folders in the temporary folder, the
// install folder and the installer log forwarder, so a second one while the
// first runs is refused instead of interleaving with it.
//
//   auto busy = claim_installer_operation();
//   if (!busy) return OperationResult{false, "OpenClaw 安装失败", busy.error()};

#include "base/result.h"

namespace qm::commands::installer {

// Held while an operation runs; the operation ends when it goes.
class InstallerOperation {
 public:
  InstallerOperation(InstallerOperation&& other) noexcept;
  InstallerOperation& operator=(InstallerOperation&&) = delete;
  InstallerOperation(const InstallerOperation&) = delete;
  ~InstallerOperation();

 private:
  friend Result<InstallerOperation> claim_installer_operation();
  InstallerOperation() = default;
  bool held_ = false;
};

// The text of a refusal.
inline constexpr const char* kInstallerBusyText =
    "已有安装、更新或卸载任务正在进行，请等待其完成后再试";

// The operation's hold, or kInstallerBusyText when another one runs.
Result<InstallerOperation> claim_installer_operation();

}  // namespace qm::commands::installer
