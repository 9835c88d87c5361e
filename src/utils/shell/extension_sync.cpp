/*
 * Brings each bundled plug-in folder up to date by replacing the whole target folder, never by
 * merging into it. The folders are handled in turn, and the first error ends the call, leaving the
 * copies already made in place.
 */
#include "utils/shell/extension_sync.h"

#include "platform/bounded_read.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "utils/shell/locations.h"

namespace qm::shell {

bool is_plugin_dir(const path& folder) {
  return platform::path_exists(folder / "package.json") ||
         platform::path_exists(folder / "openclaw.plugin.json");
}

Result<std::vector<std::string>> sync_bundled_extensions() {
  std::vector<std::string> synced;
  auto home = openclaw_home();
  auto target_parent = home / "dist" / "extensions";
  for (std::string name : {"openclaw-weixin", "dingtalk"}) {
    auto source = home / "extensions" / name;
    auto target = target_parent / name;
    // A package that does not carry this extension is no error, and a target that exists already
    // is left alone.
    if (!is_plugin_dir(source)) continue;
    if (is_plugin_dir(target)) {
      auto source_manifest =
          platform::read_file_up_to(source / "package.json", kPackageManifestLimitBytes);
      auto target_manifest =
          platform::read_file_up_to(target / "package.json", kPackageManifestLimitBytes);
      // Only the bytes of package.json are compared. Two unreadable manifests count as equal, as
      // for folders that hold just openclaw.plugin.json; if only one can be read, the folder is
      // copied again.
      if ((source_manifest && target_manifest && *source_manifest == *target_manifest) ||
          (!source_manifest && !target_manifest))
        continue;
    }
    // Removed before copying so that files the source no longer has do not linger in the target.
    QM_TRY_CONTEXT(platform::remove_tree(target), "清理旧 bundled 扩展失败 ({})", target.string());
    QM_TRY_CONTEXT(platform::create_folders(target_parent), "创建 bundled 运行时扩展目录失败 ({})",
                   target_parent.string());
    // A link in a plug-in folder could carry any file of the machine along;
    // the plug-in folder itself may be a link to a working copy.
    QM_TRY_CONTEXT(platform::copy_tree(
                       source, target,
                       {.file_links = platform::FileLinks::kLeaveOut, .follow_source_link = true}),
                   "同步 bundled 扩展到 dist 失败 ({} -> {})", source.string(), target.string());
    synced.push_back(name);
  }
  return synced;
}

}  // namespace qm::shell
