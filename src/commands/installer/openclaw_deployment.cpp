#include "commands/installer/openclaw_deployment.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/installer/archive_extraction.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/folder_listing.h"
#include "commands/installer/initial_config.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/installer_log.h"
#include "commands/installer/launcher.h"
#include "commands/installer/node_deployment.h"
#include "commands/installer/shipped_config.h"
#include "commands/installer/staging.h"
#include "commands/installer/trash_removal.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/extension_sync.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFailed = "OpenClaw 安装失败";
constexpr ProgressStep kWriteStep{"openclaw-write", "写入 OpenClaw 目录"};

std::string system_text(const std::error_code& error) {
  return platform::system_error_text(error);
}

Status ensure_runtime() {
  if (managed_node_exists() && node_version_supported(managed_node_version())) return ok();
  installer_log("[安装] 检测到内置 Node Runtime 缺失，开始自动补装");
  auto download = QM_TRY(download_component(resource_base_url(), "node"));
  QM_TRY(deploy_node_runtime(download));
  return ok();
}

Result<fs::path> prepare_staging() {
  auto root = installer_temp_root();
  if (!root) return fail("创建临时目录失败: {}", root.error());
  auto staging = *root / "quenlow-openclaw-install";
  std::error_code error;
  if (platform::path_exists(staging)) fs::remove_all(staging, error);
  error.clear();
  fs::create_directories(staging, error);
  if (error) return fail("创建临时目录失败: {}", system_text(error));
  return staging;
}

// The package copied into a new folder beside the install folder.
Result<fs::path> copy_beside_install(const fs::path& payload) {
  installer_log("[安装] 正在写入 OpenClaw 安装目录");
  auto home = shell::openclaw_home();
  auto parent = home.parent_path();
  if (parent.empty()) parent = QM_TRY(installer_temp_root());
  auto fresh = unique_staging_path(parent, "openclaw-install");
  if (platform::path_exists(fresh)) QM_TRY_STATUS(remove_dir_via_trash(fresh));
  std::error_code error;
  fs::create_directories(fresh, error);
  if (error) return fail("创建安装暂存目录失败: {}", system_text(error));

  auto entries = list_folder(payload);
  if (!entries)
    return fail("读取 OpenClaw 资源目录失败 ({}): {}", path_text(payload), entries.error());
  CopyProgress progress{.step = kWriteStep, .total = QM_TRY(count_files(payload))};
  installer_progress(kWriteStep.step, 0, kWriteStep.label);
  for (const auto& entry : *entries)
    QM_TRY_STATUS(copy_tree_with_progress(entry, fresh / entry.filename(), progress));
  return fresh;
}

// Moves one entry of the new folder into the install folder; across file
// systems, by copying and removing.
Status move_into_install(const fs::path& entry, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail("创建目标父目录失败: {}", system_text(error));
  fs::rename(entry, target, error);
  if (!error) return ok();
  if (copy_kind(entry) == CopyKind::kFolder) {
    if (auto copied = shell::copy_dir_recursive(entry, target); !copied)
      return fail("复制目录失败: {}", copied.error());
    return remove_dir_via_trash(entry);
  }
  error.clear();
  fs::copy_file(entry, target, fs::copy_options::overwrite_existing, error);
  if (error) return fail("复制文件失败: {}", system_text(error));
  return remove_file_if_exists(entry);
}

Status replace_install_contents(const fs::path& fresh) {
  auto home = shell::openclaw_home();
  auto runtime = shell::runtime_dir();
  std::error_code error;
  fs::create_directories(home, error);
  if (error) return fail("创建安装目录失败: {}", system_text(error));
  // Both listings come before anything is removed: an install folder must
  // never be cleared for a package that then cannot be moved in.
  auto incoming = list_folder(fresh);
  if (!incoming) return fail("读取安装暂存目录失败 ({}): {}", path_text(fresh), incoming.error());
  auto present = list_folder(home);
  if (!present) return fail("读取安装目录失败: {}", present.error());

  for (const auto& entry : *present) {
    if (entry == runtime) continue;
    auto own = fs::symlink_status(entry, error);
    if (error) return fail("读取安装目录项失败: {}", system_text(error));
    // A folder goes through the trash; a plain file or a link is simply
    // deleted (the trash's retries are for folders that something holds).
    if (fs::is_directory(own)) {
      QM_TRY_STATUS(remove_dir_via_trash(entry));
    } else {
      QM_TRY_STATUS(remove_file_if_exists(entry));
    }
  }
  for (const auto& entry : *incoming)
    QM_TRY_STATUS(move_into_install(entry, home / entry.filename()));
  if (platform::path_exists(fresh)) (void)remove_dir_via_trash(fresh);
  installer_progress(kWriteStep.step, 100, kWriteStep.label);
  return ok();
}

// The first of the package's required entries that the folder lacks.
std::optional<fs::path> first_missing_entry(const fs::path& folder) {
  for (const char* required : {"openclaw.mjs", "dist", "node_modules"}) {
    auto entry = folder / required;
    std::error_code error;
    if (!platform::path_exists(entry) && !fs::is_symlink(entry, error)) return entry;
  }
  return std::nullopt;
}

// The extraction finds no payload in a package that lacks `dist` or
// `node_modules`; the entry that is missing tells the user more than that.
// The package is where the extraction would have found it: at the top of
// the extraction or in a real folder directly below, with its entry script.
std::optional<fs::path> missing_in_incomplete_package(const fs::path& extraction) {
  std::vector<fs::path> candidates{extraction};
  if (auto entries = list_folder(extraction))
    for (const auto& entry : *entries)
      if (copy_kind(entry) == CopyKind::kFolder) candidates.push_back(entry);
  for (const auto& candidate : candidates)
    if (platform::path_exists(candidate / "openclaw.mjs")) return first_missing_entry(candidate);
  return std::nullopt;
}

OperationResult failed_install(std::string_view pattern, const std::string& error) {
  auto masked = mask_links(error);
  installer_log_string(fmt::format(fmt::runtime(pattern), masked));
  return {false, kFailed, masked};
}

}  // namespace

Result<std::uint64_t> count_files(const fs::path& path) {
  switch (copy_kind(path)) {
    case CopyKind::kFile:
      return 1;
    case CopyKind::kSkipped:
      return 0;
    case CopyKind::kFolder:
      break;
  }
  auto entries = list_folder(path);
  if (!entries) return fail("读取目录失败: {}", entries.error());
  std::uint64_t sum = 0;
  for (const auto& entry : *entries) sum += QM_TRY(count_files(entry));
  return std::max<std::uint64_t>(sum, 1);
}

Status copy_tree_with_progress(const fs::path& source, const fs::path& target,
                               CopyProgress& progress) {
  std::error_code error;
  switch (copy_kind(source)) {
    case CopyKind::kSkipped:
      return ok();
    case CopyKind::kFolder: {
      fs::create_directories(target, error);
      if (error) return fail("创建目标目录失败: {}", system_text(error));
      auto entries = list_folder(source);
      if (!entries) return fail("读取源目录失败: {}", entries.error());
      for (const auto& entry : *entries)
        QM_TRY_STATUS(copy_tree_with_progress(entry, target / entry.filename(), progress));
      return ok();
    }
    case CopyKind::kFile:
      break;
  }
  fs::create_directories(target.parent_path(), error);
  if (error) return fail("创建目标父目录失败: {}", system_text(error));
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return fail("复制文件失败: {}", system_text(error));
  ++progress.copied;
  if (auto percent = progress_report_percent(progress.copied, progress.total, progress.last)) {
    installer_progress(progress.step.step, *percent, progress.step.label);
    progress.last = *percent;
  }
  return ok();
}

Result<OperationResult> deploy_openclaw(const ComponentDownload& download) {
  installer_log("[安装] 开始部署 OpenClaw 资源");
  QM_TRY_STATUS(ensure_runtime());
  auto staging = QM_TRY(prepare_staging());
  auto payload =
      extract_archive(download, staging, ProgressStep{"openclaw-deploy", "部署 OpenClaw 资源"});
  if (!payload) {
    if (auto missing = missing_in_incomplete_package(staging / "extract"))
      return fail("OpenClaw 资源缺少必要内容: {}", path_text(*missing));
    return fail(std::move(payload).error());
  }
  if (auto missing = first_missing_entry(*payload))
    return fail("OpenClaw 资源缺少必要内容: {}", path_text(*missing));

  auto fresh = QM_TRY(copy_beside_install(*payload));
  QM_TRY_STATUS(replace_install_contents(fresh));

  if (auto launcher = write_openclaw_launcher(); !launcher) {
    installer_log_string(fmt::format("[安装] 生成启动入口失败: {}", launcher.error()));
    return fail(std::move(launcher).error());
  }
  installer_log("[安装] 正在更新 PATH");
  QM_TRY_STATUS(append_user_path());
  installer_log("[安装] 正在初始化配置目录");
  if (auto initial = write_initial_openclaw_config(); !initial.success) return initial;
  installer_log("[安装] 正在同步离线技能并整理扩展目录");
  QM_TRY_STATUS(tidy_extensions());
  QM_TRY_STATUS(apply_config_manifests());
  QM_TRY_STATUS(set_default_workspace());

  auto version = read_openclaw_version();
  if (!version) return fail("安装完成后无法读取 OpenClaw 版本");
  installer_log_string(fmt::format("[安装] OpenClaw 安装完成，当前版本 {}", *version));
  remove_offline_archive(download.archive_path);
  return OperationResult{true, fmt::format("OpenClaw 安装成功：{}", *version), std::nullopt};
}

OperationResult install_openclaw_from_cdn() {
  installer_log("[安装] 开始静默安装 OpenClaw");
  auto base = resource_base_url();
  installer_log("[安装] 使用固定 CDN 路径获取 OpenClaw 资源");
  auto download = download_component(base, "openclaw");
  if (!download) return failed_install("[安装] CDN OpenClaw 下载失败: {}", download.error());
  auto deployed = deploy_openclaw(*download);
  if (!deployed) return failed_install("[安装] OpenClaw 部署失败: {}", deployed.error());
  return std::move(*deployed);
}

Result<OperationResult> install_openclaw() {
  auto operation = claim_installer_operation();
  if (!operation) return OperationResult{false, kFailed, operation.error()};
  return install_openclaw_from_cdn();
}

}  // namespace qm::commands::installer
