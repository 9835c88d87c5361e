#include "commands/installer/installer_busy.h"

#include <atomic>

namespace qm::commands::installer {
namespace {

std::atomic<bool>& installer_busy() {
  static std::atomic<bool> busy = false;
  return busy;
}

}  // namespace

InstallerOperation::InstallerOperation(InstallerOperation&& other) noexcept : held_(other.held_) {
  other.held_ = false;
}

InstallerOperation::~InstallerOperation() {
  if (held_) installer_busy().store(false);
}

Result<InstallerOperation> claim_installer_operation() {
  bool expected = false;
  if (!installer_busy().compare_exchange_strong(expected, true)) return fail(kInstallerBusyText);
  InstallerOperation operation;
  operation.held_ = true;
  return operation;
}

}  // namespace qm::commands::installer
