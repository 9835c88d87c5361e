#include "commands/installer/node_deployment.h"

#include <fmt/format.h>

#include "base/text.h"
#include "commands/installer/archive_extraction.h"
#include "commands/installer/download.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/folder_listing.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/installer_log.h"
#include "commands/installer/staging.h"
#include "commands/installer/trash_removal.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/extension_sync.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFailed = "Node.js Runtime 安装失败";

// Deletes a leftover folder with everything in it; what stays is cleared by
// the next run.
void clear_quietly(const fs::path& folder) {
  std::error_code error;
  if (platform::path_exists(folder)) fs::remove_all(folder, error);
}

Result<fs::path> prepare_staging(std::string_view name) {
  auto root = installer_temp_root();
  if (!root) return fail("创建临时目录失败: {}", root.error());
  auto staging = *root / name;
  clear_quietly(staging);
  std::error_code error;
  fs::create_directories(staging, error);
  if (error) return fail("创建临时目录失败: {}", platform::system_error_text(error));
  return staging;
}

Status copy_runtime_entry(const fs::path& entry, const fs::path& target) {
  std::error_code error;
  switch (copy_kind(entry)) {
    case CopyKind::kFolder:
      if (auto copied = shell::copy_dir_recursive(entry, target); !copied)
        return fail("复制运行时目录失败: {}", copied.error());
      return ok();
    case CopyKind::kFile:
      fs::copy_file(entry, target, fs::copy_options::overwrite_existing, error);
      if (error) return fail("复制运行时文件失败: {}", platform::system_error_text(error));
      return ok();
    case CopyKind::kSkipped:
      return ok();
  }
  return ok();
}

OperationResult failed_install(std::string_view pattern, const std::string& error) {
  auto masked = mask_links(error);
  installer_log_string(fmt::format(fmt::runtime(pattern), masked));
  return {false, kFailed, masked};
}

}  // namespace

Result<OperationResult> deploy_node_runtime(const ComponentDownload& download) {
  installer_log("[安装] 已获取 CDN Node.js Runtime 资源，准备部署");
  auto staging = QM_TRY(prepare_staging("quenlow-openclaw-node-runtime"));
  auto payload =
      QM_TRY(extract_archive(download, staging, ProgressStep{"node-deploy", "部署 Node Runtime"}));
  if (!has_node_exe(payload))
    return fail("Node Runtime 资源缺少必要内容: {}", path_text(payload / "bin" / "node"));
  installer_log("[安装] 正在部署 Node.js Runtime");

  auto runtime = shell::runtime_dir();
  auto home = runtime.parent_path();
  if (home.empty()) {
    auto root = QM_TRY(installer_temp_root());
    home = root;
  }
  auto fresh = unique_staging_path(home, "node-runtime");
  std::error_code error;
  fs::create_directories(home, error);
  if (error) return fail("创建安装目录失败: {}", platform::system_error_text(error));
  if (platform::path_exists(fresh)) QM_TRY_STATUS(remove_dir_via_trash(fresh));
  fs::create_directory(fresh, error);
  if (error) return fail("创建运行时暂存目录失败: {}", platform::system_error_text(error));
  fs::create_directory(fresh / "node", error);
  if (error) return fail("创建 Node 目录失败: {}", platform::system_error_text(error));

  auto entries = list_folder(payload);
  if (!entries) return fail("读取运行时资源目录失败 ({}): {}", path_text(payload), entries.error());
  for (const auto& entry : *entries) {
    auto name = utf8_lossy(entry.filename().native());
    auto target = name == "tools" ? fresh / "tools" : fresh / "node" / entry.filename();
    QM_TRY_STATUS(copy_runtime_entry(entry, target));
  }

  if (platform::path_exists(runtime) || fs::is_symlink(runtime, error))
    QM_TRY_STATUS(remove_dir_via_trash(runtime));
  fs::rename(fresh, runtime, error);
  if (error) return fail("切换 Node Runtime 失败: {}", platform::system_error_text(error));
  clear_quietly(staging);

  auto version = managed_node_version().value_or("未知版本");
  remove_offline_archive(download.archive_path);
  return OperationResult{true, fmt::format("Node.js Runtime 已就绪 ({})", version), std::nullopt};
}

void remove_offline_archive(const fs::path& archive) {
  if (auto removed = remove_file_if_exists(archive); !removed)
    installer_log_string(fmt::format("[安装] 安装成功后清理离线压缩包失败 ({}): {}",
                                     path_text(archive), removed.error()));
}

Result<OperationResult> install_nodejs() {
  auto operation = claim_installer_operation();
  if (!operation) return OperationResult{false, kFailed, operation.error()};
  installer_log("[安装] 开始处理 Node.js Runtime");
  OperationResult result;
  if (managed_node_exists() && node_version_supported(managed_node_version())) {
    result = {true, "Node.js Runtime 已就绪", std::nullopt};
  } else {
    auto base = resource_base_url();
    installer_log("[安装] 使用固定 CDN 路径获取 Node.js Runtime 资源");
    auto download = download_component(base, "node");
    if (!download) {
      result = failed_install("[安装] CDN Node.js Runtime 下载失败: {}", download.error());
    } else if (auto deployed = deploy_node_runtime(*download); !deployed) {
      result = failed_install("[安装] Node.js Runtime 部署失败: {}", deployed.error());
    } else {
      result = std::move(*deployed);
    }
  }
  return result;
}

}  // namespace qm::commands::installer
