/*
 * Installs the managed Node runtime from a downloaded archive. The archive is unpacked into a
 * staging folder, its entries are sorted into a fresh folder beside the present runtime, and that
 * folder is switched in before the old one is deleted. The command claims the installer operation,
 * skips the download when the present runtime fits, and turns download and deployment errors into
 * an unsuccessful answer. Deployment makes no claim of its own.
 */
#include "commands/installer/node_deployment.h"

#include <fmt/format.h>

#include "base/text.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/install_folder.h"
#include "commands/installer/installer_busy.h"
#include "commands/packages/archive_extraction.h"
#include "commands/packages/download.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/staging.h"
#include "commands/packages/trash_removal.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFailed = "Node.js Runtime 安装失败";

// The runtime's own links (bin/npm and the like) are left out.
Status copy_runtime_entry(const fs::path& entry, const fs::path& target) {
  // The kind of entry only chooses the wording of a failure; files and folders are copied by the
  // same call.
  auto folder =
      platform::tree_entry(entry, platform::FileLinks::kLeaveOut) == platform::TreeEntry::kFolder;
  QM_TRY_CONTEXT(platform::copy_tree(entry, target), "{}",
                 folder ? "复制运行时目录失败" : "复制运行时文件失败");
  return ok();
}

// The new runtime takes the old one's place in one step where the file
// system can swap two names, else in two renames with the old one set aside;
// the old one is deleted only afterwards. A run cut off at any moment leaves
// a runtime at its place, but for the moment between those two renames.
Status switch_runtime(const fs::path& fresh, const fs::path& runtime) {
  std::error_code error;
  // The separate link test also counts a link whose target is gone, so that it is switched out
  // like any old runtime.
  bool old = platform::path_exists(runtime) || fs::is_symlink(runtime, error);
  // After a successful exchange the old runtime lies under the fresh folder's name, so that is the
  // path to delete. Only the fallback with two renames gives it another one.
  fs::path gone = fresh;
  if (!old || !platform::exchange_entries(fresh, runtime)) {
    if (old) {
      gone = packages::unique_staging_path(runtime.parent_path(), "runtime-replaced");
      QM_TRY_CONTEXT(platform::move_entry_without_replacing(runtime, gone),
                     "切换 Node Runtime 失败");
    }
    if (auto moved = platform::move_entry(fresh, runtime); !moved) {
      // Puts the old runtime back when the new one cannot move in. The result is dropped because
      // the caller needs the error of the first failure.
      if (old) (void)platform::move_entry(gone, runtime);
      return fail("切换 Node Runtime 失败: {}", moved.error());
    }
  }
  if (!old) return ok();
  // What stays is cleared by the next run.
  if (auto removed = packages::remove_dir_via_trash(gone); !removed)
    packages::installer_log("[安装] 清理旧版 Node Runtime 失败: {}", removed.error());
  return ok();
}

// The error is masked once and that text goes to both the log and the answer, so neither gets the
// links in full. The pattern type has fmt check each message for a single string argument.
OperationResult failed_install(fmt::format_string<std::string&> pattern, const std::string& error) {
  auto masked = packages::mask_links(error);
  packages::installer_log(pattern, masked);
  return {false, kFailed, masked};
}

}  // namespace

Result<OperationResult> deploy_node_runtime(const packages::ComponentDownload& download) {
  return deploy_node_runtime(download, LeftoverSweep::kSweepFirst);
}

Result<OperationResult> deploy_node_runtime(const packages::ComponentDownload& download,
                                            LeftoverSweep sweep) {
  packages::installer_log("[安装] 已获取{} Node.js Runtime 资源，准备部署",
                          download.from_mirror ? "安装镜像的" : " CDN");
  // The folder is checked before the sweep deletes anything, and the sweep runs before this run
  // makes its own staging and work folders, which it could otherwise take for leftovers.
  QM_TRY_STATUS(check_install_folder());
  if (sweep == LeftoverSweep::kSweepFirst) packages::sweep_installer_leftovers();
  auto staging = QM_TRY(packages::prepare_staging("quenlow-openclaw-node-runtime"));
  auto payload = QM_TRY(packages::extract_archive(
      download, staging, packages::ProgressStep{"node-deploy", "部署 Node Runtime"}));
  // An archive without the node program stops here, while the old runtime is still untouched at
  // its place.
  if (!packages::has_node_exe(payload))
    return fail("Node Runtime 资源缺少必要内容: {}", path_text(payload / "bin" / "node"));
  packages::installer_log("[安装] 正在部署 Node.js Runtime");

  auto runtime = shell::runtime_dir();
  auto home = runtime.parent_path();
  // A runtime path of a single component has no parent; the work folder then goes under the
  // installer's temporary root.
  if (home.empty()) home = QM_TRY(packages::installer_temp_root());
  QM_TRY_CONTEXT(platform::create_folders(home), "创建安装目录失败");
  // Made in the runtime's parent folder so that the switch can be a rename instead of a second
  // copy.
  auto fresh = QM_TRY(packages::make_work_folder(home, "node-runtime", "创建运行时暂存目录失败"));
  QM_TRY_CONTEXT(platform::create_folders(fresh / "node"), "创建 Node 目录失败");

  auto entries = QM_TRY_CONTEXT(platform::list_folder(payload), "读取运行时资源目录失败 ({})",
                                path_text(payload));
  for (const auto& entry : entries) {
    // The decoded name serves only the comparison. Other entries keep their native file name in
    // the target, so a name that is not valid UTF-8 is not altered.
    auto name = utf8_lossy(entry.filename().native());
    // The fresh folder becomes the runtime folder itself: payload entries bin, lib and tools end
    // up as node/bin, node/lib and tools.
    auto target = name == "tools" ? fresh / "tools" : fresh / "node" / entry.filename();
    QM_TRY_STATUS(copy_runtime_entry(entry, target));
  }

  // Each failed copy has returned before this point, so a partly filled folder is never switched
  // in.
  QM_TRY_STATUS(switch_runtime(fresh, runtime));
  // What stays is cleared by the next run.
  (void)platform::remove_tree(staging);

  // Read after the switch, so it describes the runtime now in place; an unreadable version does
  // not fail the deployment.
  auto version = managed_node_version().value_or("未知版本");
  // Reached only once the new runtime is in place; a deployment that fails earlier keeps the
  // archive.
  remove_offline_archive(download.archive_path);
  return OperationResult{true, fmt::format("Node.js Runtime 已就绪 ({})", version), std::nullopt};
}

void remove_offline_archive(const fs::path& archive) {
  if (auto removed = packages::remove_file_if_exists(archive); !removed)
    packages::installer_log("[安装] 安装成功后清理离线压缩包失败 ({}): {}", path_text(archive),
                            removed.error());
}

Result<OperationResult> install_nodejs() {
  // The claim is held in a local so that it spans both download and deployment. A refused claim
  // becomes an ordinary unsuccessful answer.
  auto operation = claim_installer_operation();
  if (!operation) return OperationResult{false, kFailed, operation.error()};
  packages::installer_log("[安装] 开始处理 Node.js Runtime");
  OperationResult result;
  // Fitness is judged by the range of the installed OpenClaw, so a runtime that is present but
  // outside it is replaced.
  if (managed_runtime(installed_openclaw_node_range()).fits()) {
    result = {true, "Node.js Runtime 已就绪", std::nullopt};
  } else {
    auto base = resource_base_url();
    const bool mirror = is_install_mirror(base);
    if (mirror) {
      packages::installer_log("[安装] 使用安装镜像获取 Node.js Runtime 资源: {}", base);
    } else {
      packages::installer_log("[安装] 使用固定 CDN 路径获取 Node.js Runtime 资源");
    }
    auto download = download_component(base, "node");
    if (!download) {
      result =
          mirror ? failed_install("[安装] 安装镜像 Node.js Runtime 下载失败: {}", download.error())
                 : failed_install("[安装] CDN Node.js Runtime 下载失败: {}", download.error());
    } else if (auto deployed = deploy_node_runtime(*download); !deployed) {
      result = failed_install("[安装] Node.js Runtime 部署失败: {}", deployed.error());
    } else {
      result = std::move(*deployed);
    }
  }
  return result;
}

}  // namespace qm::commands::installer
