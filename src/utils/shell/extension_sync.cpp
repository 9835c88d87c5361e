#include "utils/shell/extension_sync.h"

#include "platform/files.h"
#include "platform/system_error.h"

namespace qm::shell {

namespace fs = std::filesystem;

bool is_plugin_dir(const path& folder) {
  return platform::path_exists(folder / "package.json") ||
         platform::path_exists(folder / "openclaw.plugin.json");
}

Status copy_dir_recursive(const path& source, const path& target) {
  std::error_code error;
  auto source_status = fs::status(source, error);
  if (error || !fs::exists(source_status)) return ok();
  fs::create_directories(target, error);
  if (error) return fail(platform::system_error_text(error));
  fs::directory_iterator entries(source, error);
  if (error) return fail(platform::system_error_text(error));
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
    if (error) return fail(platform::system_error_text(error));
    auto status = it->symlink_status(error);
    if (error) return fail(platform::system_error_text(error));
    auto destination = target / it->path().filename();
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      QM_TRY_STATUS(copy_dir_recursive(it->path(), destination));
    } else if (fs::is_regular_file(status)) {
      fs::create_directories(destination.parent_path(), error);
      if (error) return fail(platform::system_error_text(error));
      fs::copy_file(it->path(), destination, fs::copy_options::overwrite_existing, error);
      if (error) return fail(platform::system_error_text(error));
    }
  }
  if (error) return fail(platform::system_error_text(error));
  return ok();
}

Result<std::vector<std::string>> sync_bundled_extensions() {
  std::vector<std::string> synced;
  auto home = openclaw_home();
  auto target_parent = home / "dist" / "extensions";
  for (std::string name : {"openclaw-weixin", "dingtalk"}) {
    auto source = home / "extensions" / name;
    auto target = target_parent / name;
    if (!is_plugin_dir(source)) continue;
    if (is_plugin_dir(target)) {
      auto source_manifest = platform::read_whole_file(source / "package.json");
      auto target_manifest = platform::read_whole_file(target / "package.json");
      if ((source_manifest && target_manifest && *source_manifest == *target_manifest) ||
          (!source_manifest && !target_manifest))
        continue;
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
      fs::remove_all(target, error);
      if (error)
        return fail("清理旧 bundled 扩展失败 ({}): {}", target.string(),
                    platform::system_error_text(error));
    }
    fs::create_directories(target_parent, error);
    if (error)
      return fail("创建 bundled 运行时扩展目录失败 ({}): {}", target_parent.string(),
                  platform::system_error_text(error));
    if (auto copied = copy_dir_recursive(source, target); !copied)
      return fail("同步 bundled 扩展到 dist 失败 ({} -> {}): {}", source.string(), target.string(),
                  copied.error());
    synced.push_back(name);
  }
  return synced;
}

}  // namespace qm::shell
