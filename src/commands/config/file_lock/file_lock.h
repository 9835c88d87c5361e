#pragma once
// The protected files (the unified file lock of the settings page): the lock
// list built from the manager settings, the process-wide registry of the
// files that count as held, and the guard that keeps the manager's own
// editors from writing a protected file.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_hooks.h"

namespace qm::commands::config {

// OpenClaw's workspace files, always protected while the lock is on.
inline constexpr std::array<std::string_view, 7> kBuiltinProtectedNames = {
    "AGENTS.md", "SOUL.md", "IDENTITY.md", "USER.md", "TOOLS.md", "HEARTBEAT.md", "BOOTSTRAP.md"};

struct FileLockSettings {
  bool enabled = false;
  // The built-in names, then the user's own names and paths.
  std::vector<std::string> names;
};

// Two paths denote the same protected file exactly when their keys are equal:
// the path's text with "\" as "/". Letter case counts, as it does in the
// names of files here: Notes.md and notes.md are two files.
std::string lock_key(const std::filesystem::path& path);

// A name without "/" or "\" stands for every file of that name under the
// state folder; anything else is a path.
bool is_bare_file_name(std::string_view text);

// Lexical normalisation, then the real path when the file exists.
std::filesystem::path normalize_lock_path(const std::filesystem::path& path);

// Appends every regular file below `folder`, at any depth, named exactly
// `name`. Links are never followed.
Status find_files_named(const std::filesystem::path& folder, std::string_view name,
                        std::vector<std::filesystem::path>& found);

FileLockSettings read_file_lock_settings(const Json& config);

// Where the names of the list are looked for: the state folder and the user
// path rule.
struct FileLockLocations {
  std::filesystem::path state_dir;
  std::function<std::optional<std::filesystem::path>(std::string_view)> expand_user_path;
};

// The state folder and the user path rule of this moment.
FileLockLocations current_file_lock_locations();

// The lock list of a configuration (FileLockEntry: the normalised path's text
// and its lock key): empty while the lock is off.
Result<std::vector<FileLockEntry>> build_file_lock_list(const Json& config,
                                                        const FileLockLocations& locations);
Result<std::vector<FileLockEntry>> build_file_lock_list(const Json& config);

// Refuses a write to a protected file while the lock is on, with
// "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " and the
// normalised path. Every writer of a file a user may protect calls it first.
Status check_not_file_locked(const Json& config, const FileLockLocations& locations,
                             const std::filesystem::path& target);
Status ensure_not_file_locked(const std::filesystem::path& target);

// ---- the registry of held files ----------------------------------------------

struct FileLockRegistry {
  std::mutex mutex;
  std::map<std::string, std::filesystem::path> files;  // lock key -> path
};

FileLockRegistry& file_lock_registry();

// Replaces the registry's content with the entries of a lock list.
void refill_file_lock_registry(const std::vector<FileLockEntry>& entries);

}  // namespace qm::commands::config
