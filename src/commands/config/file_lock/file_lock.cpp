#include "commands/config/file_lock/file_lock.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "platform/file_protection.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {

namespace fs = std::filesystem;

namespace {

// Whether `path` lies in `folder`, comparing whole components.
bool lies_in(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_end] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // A trailing separator gives an empty last component; it does not count.
  return folder_end == folder.end() ||
         (std::next(folder_end) == folder.end() && folder_end->empty());
}

// Files found for each wanted name, in the order the file system gives them.
using FoundByName = std::map<std::string, std::vector<fs::path>, std::less<>>;

// Found files are named by the folder's normalised path and their path below
// it: the walk follows no link, so that is their real path, also where it is
// too long for the system to resolve.
Status walk(const fs::path& folder, FoundByName& found) {
  const auto root = normalize_lock_path(folder);
  auto walked = platform::walk_regular_files(
      folder, [&](std::string_view name, std::string_view relative_path) {
        if (auto wanted = found.find(name); wanted != found.end())
          wanted->second.push_back(root / relative_path);
      });
  if (!walked) {
    const auto& error = walked.error();
    if (error.listing)
      return fail("读取文件锁目录失败 ({}): {}", path_text(error.folder), error.cause);
    return fail("读取文件锁目录项失败 ({}): {}", path_text(error.folder), error.cause);
  }
  return ok();
}

}  // namespace

std::string lock_key(const fs::path& path) {
  auto key = path_text(path);
  std::ranges::replace(key, '\\', '/');
  return key;
}

bool is_bare_file_name(std::string_view text) {
  return text.find_first_of("/\\") == std::string_view::npos;
}

fs::path normalize_lock_path(const fs::path& path) {
  fs::path result = path.root_path();
  std::vector<fs::path> kept;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  for (const auto& part : kept) result /= part;
  if (platform::path_exists(result)) {
    std::error_code error;
    auto real = fs::canonical(result, error);
    if (!error) return real;
  }
  return result;
}

Status find_files_named(const fs::path& folder, std::string_view name,
                        std::vector<fs::path>& found) {
  FoundByName by_name{{std::string(name), {}}};
  QM_TRY_STATUS(walk(folder, by_name));
  auto& files = by_name.begin()->second;
  found.insert(found.end(), files.begin(), files.end());
  return ok();
}

FileLockSettings read_file_lock_settings(const Json& config) {
  FileLockSettings settings;
  const auto enabled = Json::json_pointer("/meta/manager/fileLocks/enabled");
  if (config.contains(enabled) && config.at(enabled).is_boolean())
    settings.enabled = config.at(enabled).get<bool>();
  settings.names.assign(kBuiltinProtectedNames.begin(), kBuiltinProtectedNames.end());
  const auto paths = Json::json_pointer("/meta/manager/fileLocks/protectedPaths");
  if (config.contains(paths) && config.at(paths).is_array()) {
    for (const auto& element : config.at(paths)) {
      if (!element.is_string()) continue;
      auto name = trim(element.get_ref<const std::string&>());
      if (name.empty() || std::ranges::find(settings.names, name) != settings.names.end()) continue;
      settings.names.emplace_back(name);
    }
  }
  return settings;
}

Result<std::vector<FileLockEntry>> build_file_lock_list(const Json& config,
                                                        const FileLockLocations& locations) {
  auto settings = read_file_lock_settings(config);
  if (!settings.enabled) return std::vector<FileLockEntry>{};
  // One walk of the state folder serves every bare name; each name still
  // takes its files in walk order, and the first unreadable folder fails the
  // list as a walk per name would.
  FoundByName by_name;
  for (const auto& name : settings.names)
    if (is_bare_file_name(name)) by_name[name];
  if (!by_name.empty() && platform::path_exists(locations.state_dir))
    QM_TRY_STATUS(walk(locations.state_dir, by_name));

  std::vector<fs::path> files;
  for (const auto& name : settings.names) {
    if (is_bare_file_name(name)) {
      auto& named = by_name[name];
      files.insert(files.end(), named.begin(), named.end());
      continue;
    }
    auto expanded = locations.expand_user_path(name);
    if (!expanded) continue;
    auto path = normalize_lock_path(*expanded);
    if (!platform::path_exists(path)) continue;
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    if (error)
      return fail("读取文件锁目标失败 ({}): {}", path_text(path),
                  platform::system_error_text(error.value()));
    if (fs::is_directory(status))
      return fail("文件锁名单仅支持文件或文件名，不能是目录: {}", path_text(path));
    files.push_back(std::move(path));
  }
  std::vector<FileLockEntry> entries;
  std::set<std::string> keys;
  for (auto& path : files) {
    auto key = lock_key(path);
    if (keys.insert(key).second) entries.push_back({path_text(path), std::move(key)});
  }
  return entries;
}

FileLockLocations current_file_lock_locations() {
  return {shell::openclaw_state_dir(), shell::expand_user_path};
}

Result<std::vector<FileLockEntry>> build_file_lock_list(const Json& config) {
  return build_file_lock_list(config, current_file_lock_locations());
}

Status ensure_not_file_locked(const fs::path& target) {
  auto config = QM_TRY(load_effective_config());
  return check_not_file_locked(config, current_file_lock_locations(), target);
}

Status check_not_file_locked(const Json& config, const FileLockLocations& locations,
                             const fs::path& target) {
  auto settings = read_file_lock_settings(config);
  if (!settings.enabled) return ok();
  auto state_dir = normalize_lock_path(locations.state_dir);
  auto path = normalize_lock_path(target);
  auto key = lock_key(path);
  // A bare name protects files that exist: a file about to be created under
  // such a name is not on any lock list yet.
  bool existing_in_state_dir = platform::path_exists(path) && lies_in(path, state_dir);
  auto refuse = [&] {
    return fail("该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: {}", path_text(path));
  };
  for (const auto& name : settings.names) {
    if (is_bare_file_name(name)) {
      if (existing_in_state_dir && path.filename().native() == name) return refuse();
      continue;
    }
    auto expanded = locations.expand_user_path(name);
    if (expanded && lock_key(normalize_lock_path(*expanded)) == key) return refuse();
  }
  return ok();
}

FileLockRegistry& file_lock_registry() {
  static FileLockRegistry registry;
  return registry;
}

void refill_file_lock_registry(const std::vector<FileLockEntry>& entries) {
  auto& registry = file_lock_registry();
  std::lock_guard lock(registry.mutex);
  registry.files.clear();
  for (const auto& entry : entries) registry.files.emplace(entry.key, entry.path);
}

}  // namespace qm::commands::config
