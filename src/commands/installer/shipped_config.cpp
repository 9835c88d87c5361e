/*
 * Fits a newly deployed OpenClaw to what its package brings: extension folders, shipped
 * configuration values and the default workspace. Manifests may come in three shapes, which are
 * first turned into one list of path and value entries and then written to the configuration one
 * at a time. Each step returns its first failure at once, and what was removed or written before
 * that point stays so.
 */
#include "commands/installer/shipped_config.h"

#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/config/store/config_set.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/trash_removal.h"
#include "platform/bounded_read.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/extension_sync.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

// symlink_status does not follow links, so a link to a folder is not a real one, and neither is an
// entry that cannot be examined. A linked extension therefore neither marks a name as bundled nor
// gets removed.
bool is_real_folder(const fs::path& entry) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(entry, error)) && !error;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

Status remove_duplicated_global_extensions() {
  auto bundled = shell::openclaw_home() / "extensions";
  auto global = shell::openclaw_state_dir() / "extensions";
  // With either folder missing there can be no duplicates, which is a normal state and not a
  // failure.
  if (!platform::path_exists(bundled) || !platform::path_exists(global)) return ok();
  std::set<std::string> names;
  auto own = platform::list_folder(bundled);
  if (!own) return fail("读取目录失败: {}", own.error());
  for (const auto& entry : *own)
    if (is_real_folder(entry)) names.insert(utf8_lossy(entry.filename().native()));
  if (names.empty()) return ok();
  std::vector<std::string> removed;
  auto entries = platform::list_folder(global);
  if (!entries) return fail("读取扩展目录失败: {}", entries.error());
  for (const auto& entry : *entries) {
    // Converted the same way as the bundled names above; otherwise names that are not valid UTF-8
    // would not compare equal.
    auto name = utf8_lossy(entry.filename().native());
    // With bundled "a" and "b" and global "b" and "c", only the global "b" goes.
    if (!is_real_folder(entry) || !names.contains(name)) continue;
    QM_TRY_STATUS(packages::remove_dir_via_trash(entry));
    removed.push_back(name);
  }
  if (!removed.empty())
    packages::installer_log("[安装] 已清理与 bundled 重复的全局扩展: {}", joined(removed));
  return ok();
}

Status apply_manifest(const fs::path& file) {
  // Every value it holds goes into openclaw.json, whose bound it shares.
  auto text = platform::read_file_up_to(file, shell::kOpenclawConfigLimitBytes);
  if (!text) return fail("读取配置清单失败: {}", text.error());
  auto manifest = parse_json(*text);
  if (!manifest) return fail("解析配置清单失败: {}", manifest.error());
  for (const auto& entry : manifest_entries(*manifest)) {
    // Neither access tests the entry: both rely on manifest_entries having dropped those without a
    // text `path` or without `value`.
    const auto& path = entry["path"].get_ref<const std::string&>();
    auto set = config::set_openclaw_config_value(path, entry["value"]);
    if (!set) return fail("写入配置 {} 失败: {}", path, set.error());
  }
  return ok();
}

}  // namespace

Status tidy_extensions() {
  // Runs ahead of the sync, which is not attempted when a duplicate cannot be removed.
  QM_TRY_STATUS(remove_duplicated_global_extensions());
  auto synced = shell::sync_bundled_extensions();
  if (!synced) return fail("同步外部 bundled 渠道扩展失败: {}", synced.error());
  if (!synced->empty())
    packages::installer_log("[安装] 已补齐 bundled 运行时扩展目录: {}", joined(*synced));
  return ok();
}

Json member_to_manifest_entry(const std::string& name, const Json& value) {
  return Json{{"path", name}, {"value", value}};
}

std::vector<Json> manifest_entries(const Json& manifest) {
  std::vector<Json> candidates;
  if (manifest.is_array()) {
    candidates.assign(manifest.begin(), manifest.end());
  } else if (manifest.is_object() && manifest.contains("entries") &&
             manifest["entries"].is_array()) {
    const auto& entries = manifest["entries"];
    candidates.assign(entries.begin(), entries.end());
  } else if (manifest.is_object()) {
    // The member name is taken whole as the path: {"a.b": 1} gives path "a.b" with value 1. An
    // object whose `entries` is not an array also lands here, with "entries" as an ordinary path.
    for (const auto& [name, value] : manifest.items())
      candidates.push_back(member_to_manifest_entry(name, value));
  }
  std::vector<Json> entries;
  for (auto& candidate : candidates) {
    // Tests presence only, so an explicit null is kept as a value to write.
    if (!candidate.is_object() || !candidate.contains("value")) continue;
    auto path = candidate.find("path");
    if (path == candidate.end() || !path->is_string()) continue;
    // Moving is fine here because the candidate and the `path` iterator into it are not used
    // again.
    entries.push_back(std::move(candidate));
  }
  return entries;
}

Status apply_config_manifests() {
  auto folder = shell::openclaw_home() / "config-manifests";
  // The order matters when both files name the same path: the general file is applied second, so
  // its value is the last one written.
  for (auto name : {fmt::format("openclaw-config.{}.json", shell::platform_name()),
                    std::string("openclaw-config.json")}) {
    auto file = folder / name;
    if (!platform::path_exists(file)) continue;
    QM_TRY_STATUS(apply_manifest(file));
  }
  return ok();
}

Status set_default_workspace() {
  auto workspace = path_text(shell::openclaw_state_dir() / "workspace");
  // Written without looking at an earlier value, so a workspace set before is replaced whenever
  // this step runs.
  auto set = config::set_openclaw_config_text("agents.defaults.workspace", workspace);
  if (!set) return fail("写入默认 workspace 失败: {}", set.error());
  packages::installer_log("[安装] 已规范默认 Workspace 路径为 {}", workspace);
  return ok();
}

}  // namespace qm::commands::installer
