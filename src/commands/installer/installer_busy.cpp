#include "commands/installer/installer_busy.h"

#include <utility>

#include "commands/installer/installer_timings.h"
#include "commands/line_forwarder.h"
#include "commands/packages/installer_log.h"

namespace qm::commands::installer {
namespace {

JobSlot& installer_slot() {
  static JobSlot slot;
  return slot;
}

// The forwarder that holds the slot for an operation whose lines stay in the
// logs: nothing is pushed to it.
LineForwarder& unforwarded() {
  static LineForwarder forwarder([](std::vector<std::string>&) {});
  return forwarder;
}

}  // namespace

InstallerOperation::InstallerOperation(InstallerOperation&& other) noexcept
    : forwarder_(other.forwarder_), job_(std::exchange(other.job_, std::nullopt)) {}

InstallerOperation::~InstallerOperation() {
  if (!job_) return;
  forwarder_->stop();
  // The slot is free again once the forwarder has ended.
  job_->wait();
}

Result<InstallerOperation> claim_installer_operation(InstallerLines lines) {
  auto timings = installer_timings();
  auto& forwarder =
      lines == InstallerLines::kToPage ? packages::installer_log_forwarder() : unforwarded();
  auto started =
      forwarder.start_in(installer_slot(), {.size = timings.log_batch, .quiet = timings.log_quiet});
  if (!started) return fail("启动后台任务失败: {}", started.error());
  if (!*started) return fail(kInstallerBusyText);
  return InstallerOperation(forwarder, std::move(**started));
}

}  // namespace qm::commands::installer
