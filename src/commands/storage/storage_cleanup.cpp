/*
 * Measures what OpenClaw and the manager keep on disk, and empties the places that may be cleared.
 * The overview measures each group of paths, turns it into a row with advice and adds up what can
 * be reclaimed. The cleaning picks its action by the same row ids and lists the leftovers afresh,
 * so it works on what is there at that moment and not on what the overview showed.
 */
#include "commands/storage/storage_cleanup.h"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/logs/log_clear.h"
#include "commands/logs/log_sources.h"
#include "commands/storage/storage_usage.h"
#include "platform/entry_walk.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "utils/shell/locations.h"

namespace qm::commands::storage {
namespace {

// The constants pair a row's texts with two rules: whether it counts as clearable, and how many
// entries to take off its count. That number is 1 where the measured path is the shown folder
// itself, as for the package cache, and 0 where the paths are single files or lie below it.
constexpr CleanupRow kLogs{"logs", "运行日志",
                           "清空管理端与 OpenClaw 网关日志，适合排查后觉得日志过大时手动回收。",
                           true, 0};
constexpr CleanupRow kPackageCache{
    "package-cache", "下载缓存",
    "删除安装器下载过的 Node/OpenClaw 压缩包缓存，需要时会自动重新下载。", true, 1};
constexpr CleanupRow kTempFiles{"temp-files", "临时安装目录",
                                "清理系统临时目录里遗留的安装、卸载、技能安装中转目录。", true, 0};
constexpr CleanupRow kDownloadTemp{"download-temp", "残留下载临时文件",
                                   "清理下载中断后留下的 `.download-*` 文件，不影响正式安装包。",
                                   true, 0};
constexpr CleanupRow kSkills{"skills-overview", "Skills 占用",
                             "统计已安装 skills、本地 bundle 与相关注册表文件的总体占用。", false,
                             0};
constexpr CleanupRow kMemory{"memory-overview", "Memory 占用",
                             "统计 MEMORY、DREAMS 和 memory 目录的总体占用。", false, 0};
constexpr CleanupRow kMedia{
    "media-overview", "媒体文件",
    "统计 media 目录下的附件、生成图片和其它媒体文件占用，支持按文件查看后手动清理。", false, 1};
constexpr CleanupRow kWorkspace{
    "workspace-overview", "Workspace 占用",
    "统计当前默认工作空间目录大小，帮助判断是否由工作区文件导致占用增加。", false, 1};

// Files that do not exist may stand in this list, since they measure as nothing.
std::vector<path> log_files(const path& state) {
  return {shell::manager_log_path(), state / "logs" / "gateway.log",
          state / "logs" / "gateway.err.log", state / "stdout.log", state / "stderr.log"};
}

std::vector<path> memory_paths(const path& state) {
  auto dreams = state / "DREAMS.md";
  // Only one spelling is measured: where the file system ignores case, both names mean the same
  // file and its bytes would count twice.
  if (!platform::entry_metadata(dreams)) dreams = state / "dreams.md";
  return {state / "MEMORY.md", dreams, state / "memory"};
}

// Stops at the first failure. The result is the length of the list, so an entry that vanished
// after it was listed still counts, because remove_path takes it as success.
Result<std::size_t> remove_all(const std::vector<path>& paths) {
  for (const auto& one : paths) QM_TRY_STATUS(remove_path(one));
  return paths.size();
}

Status empty_package_cache() {
  auto cache = shell::package_cache_dir();
  // Created first, so that a missing cache ends as an empty folder and the metadata read below
  // finds something.
  if (auto made = platform::create_folders(cache); !made)
    return fail("创建目录失败 ({}): {}", path_text(cache), made.error());
  // A cache folder that is a link names a folder elsewhere: emptying it would
  // empty that one. It is left alone, as the partial downloads in it are.
  auto metadata = platform::entry_metadata(cache);
  if (!metadata) return fail("读取目录失败 ({}): {}", path_text(cache), "无法读取路径信息");
  if (metadata->kind != platform::EntryKind::kFolder) return ok();
  // Only the contents go; the cache folder itself stays for the next download.
  for (const auto& entry : platform::list_folder_entries(cache))
    QM_TRY_STATUS(remove_path(entry.path));
  return ok();
}

}  // namespace

path default_workspace_folder() {
  auto folder = shell::openclaw_state_dir() / "workspace";
  auto config = config::load_openclaw_config();
  if (!config) return folder;
  const auto* value = &*config;
  // Goes down one object per key. A level that is missing or is no object ends the search with the
  // default folder, so the lookup below only sees keys that exist.
  for (const char* key : {"agents", "defaults", "workspace"}) {
    if (!value->is_object() || !value->contains(key)) return folder;
    value = &(*value)[key];
  }
  if (!value->is_string()) return folder;
  auto text = trim(value->get_ref<const std::string&>());
  // Blank text and the bare word "workspace" both mean the default folder.
  if (text.empty() || text == "workspace") return folder;
  // "~/work" becomes `work` below the home folder. A lone "~" is not expanded; it is not absolute
  // either, so it ends at the default.
  if (text.starts_with("~/")) {
    auto home = platform::home_dir();
    return home ? *home / path(text.substr(2)) : folder;
  }
  // A relative path would depend on the folder the manager happens to run in, so it is not used.
  if (path candidate(text); candidate.is_absolute()) return candidate;
  return folder;
}

Result<StorageCleanupOverview> get_storage_cleanup_overview() {
  auto state = shell::openclaw_state_dir();
  auto cache = shell::package_cache_dir();
  auto temp = platform::temp_dir();
  auto media = media_dir();
  auto workspace = default_workspace_folder();

  auto logs = sum_path_usage(log_files(state));
  auto package_cache = path_usage(cache);
  auto temp_files = sum_path_usage(list_temp_leftovers());
  auto download_temp = sum_path_usage(list_download_leftovers());
  auto skills = sum_path_usage(
      {state / "skills", state / "local-skill-bundles", state / "skill-config-schemas.json",
       state / "local-skill-metadata.json", state / "local-skill-state.json"});
  auto memory = sum_path_usage(memory_paths(state));
  auto media_usage = path_usage(media);
  auto workspace_usage = path_usage(workspace);

  // One moment is taken for all rows, so their ages are judged alike.
  auto now = std::chrono::system_clock::now();
  StorageCleanupOverview overview{.config_dir = path_text(state), .temp_dir = path_text(temp)};
  // With 30 bytes of logs, no temporary folders and 500 bytes in the cache, 20 of them partial
  // downloads, the total below is 530 and not 550. Rows that cannot be cleared add nothing.
  overview.items = {
      build_cleanup_item(kLogs, state, logs, now),
      build_cleanup_item(kPackageCache, cache, package_cache, now),
      build_cleanup_item(kTempFiles, temp, temp_files, now),
      build_cleanup_item(kDownloadTemp, cache, download_temp, now),
      build_cleanup_item(kSkills, state, skills, now),
      build_cleanup_item(kMemory, state, memory, now),
      build_cleanup_item(kMedia, media, media_usage, now),
      build_cleanup_item(kWorkspace, workspace, workspace_usage, now),
  };
  // The partial downloads lie in the package cache folder, whose row counts
  // their bytes already: the total takes them once.
  for (const auto& item : overview.items)
    if (item.can_clear && item.id != kDownloadTemp.id)
      overview.total_reclaimable_bytes =
          saturating_add(overview.total_reclaimable_bytes, item.size_bytes);
  return overview;
}

Result<std::string> clear_storage_cleanup_target(const std::string& target) {
  return clear_cleanup_target(target, logs::runtime_log_folder());
}

// Compares the target with the ids of the clearable rows, so a new clearable row needs a branch
// here as well as its place in the overview.
Result<std::string> clear_cleanup_target(
    const std::string& target, const std::optional<std::filesystem::path>& runtime_log_folder) {
  if (target == kLogs.id) {
    QM_TRY_STATUS(logs::clear_all_logs(logs::state_folder_text(), runtime_log_folder));
    return std::string("已清空运行日志");
  }
  if (target == kPackageCache.id) {
    // Partial downloads lie in the same folder and go with the rest.
    QM_TRY_STATUS(empty_package_cache());
    return std::string("已清理下载缓存");
  }
  if (target == kTempFiles.id) {
    auto removed = QM_TRY(remove_all(list_temp_leftovers()));
    return fmt::format("已清理 {} 个临时安装目录", removed);
  }
  if (target == kDownloadTemp.id) {
    auto removed = QM_TRY(remove_all(list_download_leftovers()));
    return fmt::format("已清理 {} 个残留下载临时文件", removed);
  }
  // Ids of rows that are only shown, such as "media-overview", end here too.
  return fail("不支持的清理目标: {}", target);
}

}  // namespace qm::commands::storage
