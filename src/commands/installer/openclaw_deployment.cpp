#include "commands/installer/openclaw_deployment.h"

#include <future>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/initial_config.h"
#include "commands/installer/install_folder.h"
#include "commands/installer/installer_busy.h"
#include "commands/installer/launcher.h"
#include "commands/installer/node_deployment.h"
#include "commands/installer/shipped_config.h"
#include "commands/packages/archive_extraction.h"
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

constexpr const char* kFailed = "OpenClaw 安装失败";
constexpr packages::ProgressStep kWriteStep{"openclaw-write", "写入 OpenClaw 目录"};
// What follows the move-in (launcher, PATH, configuration, extensions, the
// version read) takes seconds of its own: a step of its own, so the write
// step's 100% is not shown while it runs.
constexpr packages::ProgressStep kSetUpStep{"openclaw-setup", "初始化 OpenClaw 配置"};

// The package was unpacked by the manager itself: a link in it to a file
// brings the file along.
constexpr auto kPackageLinks = platform::FileLinks::kCopyTheFile;

// The runtime the package about to be installed accepts (its `engines.node`).
Status ensure_runtime(const fs::path& payload) {
  if (managed_runtime(openclaw_package_node_range(payload)).fits()) return ok();
  packages::installer_log("[安装] 检测到内置 Node Runtime 缺失，开始自动补装");
  auto download = QM_TRY(download_component(resource_base_url(), "node"));
  QM_TRY(deploy_node_runtime(download, LeftoverSweep::kAlreadySwept));
  return ok();
}

// The package in a new folder inside the install folder, so that every
// entry moves in by one rename on the same file system (a folder elsewhere
// could lie on another one, where moving in meant copying the whole package
// again). A ZIP archive is unpacked straight into it. What `tar` unpacked
// may hold links, so its payload is copied in from the staging folder with
// each link to a file taken as the file.
Status copy_into(const fs::path& payload, const fs::path& fresh) {
  auto entries = QM_TRY_CONTEXT(platform::list_folder(payload), "读取 OpenClaw 资源目录失败 ({})",
                                path_text(payload));
  CopyProgress progress{.step = kWriteStep, .total = QM_TRY(count_files(payload))};
  packages::installer_progress(kWriteStep.step, 0, kWriteStep.label);
  for (const auto& entry : entries)
    QM_TRY_STATUS(copy_tree_with_progress(entry, fresh / entry.filename(), progress));
  return ok();
}

// Puts the install folder's entries other than `.runtime` and the
// installer's own folders into `aside` (inside the install folder, so each
// is one rename); a rename that fails puts back those already moved.
Status set_old_entries_aside(const std::vector<fs::path>& current, const fs::path& aside,
                             const fs::path& home) {
  auto runtime = shell::runtime_dir();
  for (const auto& entry : current) {
    if (entry == runtime || packages::is_installer_work_folder(entry)) continue;
    auto target = aside / entry.filename();
    if (auto set_aside = platform::move_entry_without_replacing(entry, target); !set_aside) {
      (void)packages::put_entries_back(aside, home);
      return fail("移动旧安装文件失败 ({}): {}", path_text(entry), set_aside.error());
    }
  }
  return ok();
}

// The old entries are renamed aside, the new ones renamed in, and only then
// are the old ones deleted. The aside folder's name tells the next run's
// sweep how far a run cut off had come: "setting-aside" while old entries
// leave (they go back), "replaced" while new ones come in (the new ones go
// and the old ones come back), "retired" once all new ones are in (it is
// deleted). A move-in that fails is rolled back the same way at once. A
// failure thus leaves the previous install as it was, and a run cut off
// leaves it or the new one, but for the few renames of a move-in, which the
// next run rolls back. The new entries come from `payload`, inside the work
// folder `fresh`, which goes afterwards.
Result<fs::path> replace_install_contents(const fs::path& payload, const fs::path& fresh) {
  auto home = shell::openclaw_home();
  QM_TRY_CONTEXT(platform::create_folders(home), "创建安装目录失败");
  // The new folder is listed before anything moves: an install folder must
  // never be cleared for a package that then cannot be moved in.
  auto incoming = QM_TRY_CONTEXT(platform::list_folder(payload), "读取安装暂存目录失败 ({})",
                                 path_text(payload));
  auto current = platform::list_folder(home);
  if (!current) return fail("读取安装目录失败: {}", current.error());
  auto aside = packages::unique_staging_path(home, "openclaw-setting-aside");
  QM_TRY_CONTEXT(platform::create_folders(aside), "创建安装暂存目录失败");
  QM_TRY_STATUS(set_old_entries_aside(*current, aside, home));
  auto replaced = packages::unique_staging_path(home, "openclaw-replaced");
  if (auto renamed = platform::move_entry_without_replacing(aside, replaced); !renamed) {
    (void)packages::put_entries_back(aside, home);
    return fail("移动旧安装文件失败 ({}): {}", path_text(aside), renamed.error());
  }
  std::uint8_t last = 0;
  for (std::size_t index = 0; index < incoming.size(); ++index) {
    const auto& entry = incoming[index];
    if (auto moved = platform::move_entry(entry, home / entry.filename()); !moved) {
      (void)packages::roll_back_move_in(replaced, home);
      return fail("移入新安装文件失败 ({}): {}", path_text(entry), moved.error());
    }
    if (auto percent = packages::progress_report_percent(index + 1, incoming.size(), last);
        percent && *percent < 100) {
      packages::installer_progress(kWriteStep.step, *percent, kWriteStep.label);
      last = *percent;
    }
  }
  // Left as "replaced", a whole new install would be rolled back by the
  // next run: one that cannot be retired is rolled back now.
  auto retired = packages::unique_staging_path(home, "openclaw-retired");
  if (auto renamed = platform::move_entry_without_replacing(replaced, retired); !renamed) {
    (void)packages::roll_back_move_in(replaced, home);
    return fail("移动旧安装文件失败 ({}): {}", path_text(replaced), renamed.error());
  }
  (void)platform::remove_tree(fresh);
  packages::installer_progress(kWriteStep.step, 100, kWriteStep.label);
  return retired;
}

// Deletes the old install's entries while the steps after the move-in run;
// the deployment waits for it before it answers (the future's end).
std::future<void> clear_retired(fs::path retired) {
  return std::async(std::launch::async, [retired = std::move(retired)] {
    // What stays is cleared by the next run.
    if (auto removed = packages::remove_dir_via_trash(retired); !removed)
      packages::installer_log("[安装] 清理旧版本文件失败: {}", removed.error());
  });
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
  if (auto entries = platform::list_folder(extraction))
    for (const auto& entry : *entries)
      if (platform::tree_entry(entry, kPackageLinks) == platform::TreeEntry::kFolder)
        candidates.push_back(entry);
  for (const auto& candidate : candidates)
    if (platform::path_exists(candidate / "openclaw.mjs")) return first_missing_entry(candidate);
  return std::nullopt;
}

OperationResult failed_install(fmt::format_string<std::string&> pattern, const std::string& error) {
  auto masked = packages::mask_links(error);
  packages::installer_log(pattern, masked);
  return {false, kFailed, masked};
}

// The package unpacked into the work folder `fresh` of the install folder,
// the runtime it needs deployed, and its entries moved in: the old entries'
// folder, left to delete.
Result<fs::path> stage_and_move_in(const packages::ComponentDownload& download,
                                   const fs::path& staging, const fs::path& fresh) {
  constexpr packages::ProgressStep kDeployStep{"openclaw-deploy", "部署 OpenClaw 资源"};
  bool direct = packages::is_unpacked_by_the_manager(download.archive_path);
  if (direct) QM_TRY_STATUS(packages::unpack_into(download, fresh, kDeployStep));
  auto payload = direct ? packages::payload_of(download, fresh)
                        : packages::extract_archive(download, staging, kDeployStep);
  if (!payload) {
    if (auto missing = missing_in_incomplete_package(direct ? fresh : staging / "extract"))
      return fail("OpenClaw 资源缺少必要内容: {}", path_text(*missing));
    return fail(std::move(payload).error());
  }
  if (auto missing = first_missing_entry(*payload))
    return fail("OpenClaw 资源缺少必要内容: {}", path_text(*missing));
  QM_TRY_STATUS(ensure_runtime(*payload));

  packages::installer_log("[安装] 正在写入 OpenClaw 安装目录");
  if (direct) {
    packages::installer_progress(kWriteStep.step, 0, kWriteStep.label);
  } else {
    QM_TRY_STATUS(copy_into(*payload, fresh));
    payload = fresh;
  }
  return replace_install_contents(*payload, fresh);
}

}  // namespace

Result<std::uint64_t> count_files(const fs::path& path) {
  switch (platform::tree_entry(path, kPackageLinks)) {
    case platform::TreeEntry::kFile:
      return 1;
    case platform::TreeEntry::kLeftOut:
      return 0;
    case platform::TreeEntry::kFolder:
      break;
  }
  auto entries = QM_TRY_CONTEXT(platform::list_folder(path), "读取目录失败");
  std::uint64_t sum = 0;
  for (const auto& entry : entries) sum += QM_TRY(count_files(entry));
  return std::max<std::uint64_t>(sum, 1);
}

Status copy_tree_with_progress(const fs::path& source, const fs::path& target,
                               CopyProgress& progress) {
  auto report = [&] {
    ++progress.copied;
    if (auto percent =
            packages::progress_report_percent(progress.copied, progress.total, progress.last)) {
      packages::installer_progress(progress.step.step, *percent, progress.step.label);
      progress.last = *percent;
    }
  };
  auto word = [](platform::TreeCopyStep step, std::string text) {
    switch (step) {
      case platform::TreeCopyStep::kCreateFolder:
        return fmt::format("创建目标目录失败: {}", text);
      case platform::TreeCopyStep::kListFolder:
        return fmt::format("读取源目录失败: {}", text);
      case platform::TreeCopyStep::kCreateParent:
        return fmt::format("创建目标父目录失败: {}", text);
      case platform::TreeCopyStep::kCopyFile:
        break;
    }
    return fmt::format("复制文件失败: {}", text);
  };
  return platform::copy_tree(
      source, target,
      {.file_links = kPackageLinks, .on_file_copied = report, .word_failure = word});
}

Result<OperationResult> deploy_openclaw(const packages::ComponentDownload& download) {
  packages::installer_log("[安装] 开始部署 OpenClaw 资源");
  QM_TRY_STATUS(check_install_folder());
  packages::sweep_installer_leftovers();
  auto staging = QM_TRY(packages::prepare_staging("quenlow-openclaw-install"));
  auto home = shell::openclaw_home();
  bool made_home = !platform::path_exists(home);
  QM_TRY_CONTEXT(platform::create_folders(home), "创建安装目录失败");
  auto fresh = QM_TRY(packages::make_work_folder(home, "openclaw-install", "创建安装暂存目录失败"));
  auto moved_in = stage_and_move_in(download, staging, fresh);
  if (!moved_in) {
    // A package's worth of files left there would fill the disk for the
    // next try as well; what stays is cleared by the next run.
    if (auto removed = platform::remove_tree(fresh); !removed)
      packages::installer_log("[安装] 清理未完成的安装暂存目录失败 ({}): {}", path_text(fresh),
                              removed.error());
    // An install folder made for a package that never came in goes too.
    std::error_code error;
    if (made_home) fs::remove(home, error);
    return fail(std::move(moved_in).error());
  }
  auto cleared = clear_retired(std::move(*moved_in));

  auto set_up = [](std::uint8_t percent) {
    packages::installer_progress(kSetUpStep.step, percent, kSetUpStep.label);
  };
  set_up(0);
  if (auto launcher = write_openclaw_launcher(); !launcher) {
    packages::installer_log("[安装] 生成启动入口失败: {}", launcher.error());
    return fail(std::move(launcher).error());
  }
  packages::installer_log("[安装] 正在更新 PATH");
  QM_TRY_STATUS(append_user_path());
  set_up(10);
  packages::installer_log("[安装] 正在初始化配置目录");
  if (auto initial = write_initial_openclaw_config(); !initial.success) return initial;
  set_up(40);
  packages::installer_log("[安装] 正在同步离线技能并整理扩展目录");
  QM_TRY_STATUS(tidy_extensions());
  set_up(60);
  // `openclaw --version` reads nothing the `config set` runs write, so it
  // runs beside them rather than after them; its answer counts only once
  // they have succeeded.
  auto version_read = std::async(std::launch::async, read_openclaw_version);
  auto configured = [] -> Status {
    QM_TRY_STATUS(apply_config_manifests());
    return set_default_workspace();
  }();
  auto version = version_read.get();
  QM_TRY_STATUS(configured);
  if (!version) return fail("安装完成后无法读取 OpenClaw 版本");
  set_up(100);
  packages::installer_log("[安装] OpenClaw 安装完成，当前版本 {}", *version);
  remove_offline_archive(download.archive_path);
  return OperationResult{true, fmt::format("OpenClaw 安装成功：{}", *version), std::nullopt};
}

OperationResult install_openclaw_from_cdn() {
  packages::installer_log("[安装] 开始静默安装 OpenClaw");
  if (auto folder = check_install_folder(); !folder)
    return failed_install("[安装] OpenClaw 部署失败: {}", folder.error());
  auto base = resource_base_url();
  const bool mirror = is_install_mirror(base);
  if (mirror) {
    packages::installer_log("[安装] 使用安装镜像获取 OpenClaw 资源: {}", base);
  } else {
    packages::installer_log("[安装] 使用固定 CDN 路径获取 OpenClaw 资源");
  }
  auto download = download_component(base, "openclaw");
  if (!download)
    return mirror ? failed_install("[安装] 安装镜像 OpenClaw 下载失败: {}", download.error())
                  : failed_install("[安装] CDN OpenClaw 下载失败: {}", download.error());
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
