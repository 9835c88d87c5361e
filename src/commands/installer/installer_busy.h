#pragma once
// One installer operation at a time in the whole process: install, update
// and uninstall share the staging folders in the temporary folder, the
// install folder and the installer log forwarder, so a second one while the
// first runs is refused instead of interleaving with it.
//
// The claim is the job of the installer's slot that forwards the operation's
// lines to the page: the slot stays taken while that forwarder runs, and the
// forwarder ends when the claim goes, once it has delivered every line. A
// refused claim leaves the running operation's forwarding alone.
//
//   auto busy = claim_installer_operation();
//   if (!busy) return OperationResult{false, "OpenClaw 安装失败", busy.error()};

#include <optional>

#include "base/job.h"
#include "base/result.h"

namespace qm::commands {
class LineForwarder;
}

namespace qm::commands::installer {

// Where the operation's installer lines go besides the logs.
enum class InstallerLines {
  kToPage,    // as `installer:log` events while the operation runs
  kLogsOnly,  // nowhere else (the uninstall's)
};

// Held while an operation runs; the operation ends when it goes, after its
// lines have reached the page.
class InstallerOperation {
 public:
  InstallerOperation(InstallerOperation&& other) noexcept;
  InstallerOperation& operator=(InstallerOperation&&) = delete;
  InstallerOperation(const InstallerOperation&) = delete;
  ~InstallerOperation();

 private:
  friend Result<InstallerOperation> claim_installer_operation(InstallerLines lines);
  InstallerOperation(LineForwarder& forwarder, JobHandle job)
      : forwarder_(&forwarder), job_(std::move(job)) {}
  LineForwarder* forwarder_;
  std::optional<JobHandle> job_;
};

// The text of a refusal.
inline constexpr const char* kInstallerBusyText =
    "已有安装、更新或卸载任务正在进行，请等待其完成后再试";

// The operation's hold, or kInstallerBusyText when another one runs.
Result<InstallerOperation> claim_installer_operation(
    InstallerLines lines = InstallerLines::kToPage);

}  // namespace qm::commands::installer
