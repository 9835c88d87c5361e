/*
 * Names, creates and clears the folders the installer works in. Staging has a fixed name under the
 * private temporary root and is emptied for reuse; a work folder gets a fresh dot-name under a
 * given parent. The sweep recognises abandoned work folders by name alone, so unique_staging_path
 * and is_work_folder_name must change together.
 */
#include "commands/installer/staging.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>

#include <fmt/format.h>

#include "commands/installer/installer_log.h"
#include "commands/installer/trash_removal.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "platform/private_folder.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {

Result<path> installer_temp_root() {
  return platform::private_temp_folder();
}

Result<path> prepare_staging(std::string_view name) {
  // The name must be relative and not empty: operator/ lets an absolute path replace the root, and
  // the tree at the result is deleted next.
  auto staging = QM_TRY_CONTEXT(installer_temp_root(), "创建临时目录失败") / name;
  // Cleared as far as it goes; what stays is cleared by the next run.
  (void)platform::remove_tree(staging);
  QM_TRY_CONTEXT(platform::create_folders(staging), "创建临时目录失败");
  return staging;
}

path unique_staging_path(const path& parent, std::string_view prefix) {
  std::random_device device;
  // Two draws fill the high and low 32 bits, and zero padding keeps the text at 16 digits: 1 and 2
  // give 0000000100000002.
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  return parent / fmt::format(".{}-{}-{:016x}", prefix, local_stamp_millis(), random);
}

bool is_work_folder_name(std::string_view name, std::string_view prefix) {
  // .<prefix>-<17 digits>-<16 hex digits>
  if (!name.starts_with('.') || name.substr(1, prefix.size()) != prefix) return false;
  auto rest = name.substr(1 + prefix.size());
  // The exact length of 35 keeps the fixed indexes in range and stops a shorter prefix from
  // matching: "node" against a "node-runtime" name leaves 43 characters.
  if (rest.size() != 1 + 17 + 1 + 16 || rest[0] != '-' || rest[18] != '-') return false;
  auto digits = rest.substr(1, 17);
  auto hex = rest.substr(19);
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::ranges::all_of(
             hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

void sweep_folder(const path& folder, std::initializer_list<std::string_view> prefixes) {
  if (!folder.is_absolute()) return;
  auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    auto name = entry.filename().string();
    // An empty prefix list selects every entry, so pass it only for a folder whose whole content
    // may go.
    bool ours = prefixes.size() == 0 || std::ranges::any_of(prefixes, [&](std::string_view prefix) {
                  return is_work_folder_name(name, prefix);
                });
    if (!ours) continue;
    if (auto removed = platform::remove_tree(entry); !removed)
      installer_log("[安装] 清理上次未完成的临时目录失败 ({}): {}", path_text(entry),
                    removed.error());
    else
      installer_log("[安装] 已清理上次未完成的临时目录: {}", path_text(entry));
  }
}

}  // namespace

void sweep_installer_leftovers() {
  auto home = shell::openclaw_home();
  sweep_folder(home.parent_path(), {"openclaw-install"});
  sweep_folder(home, {"openclaw-replaced", "node-runtime", "runtime-replaced"});
  if (auto root = installer_temp_root())
    if (platform::path_exists(*root / "quenlow-uninstall-trash"))
      sweep_folder(*root / "quenlow-uninstall-trash", {});
}

Result<path> make_work_folder(const path& parent, std::string_view prefix,
                              std::string_view failure) {
  auto folder = unique_staging_path(parent, prefix);
  // Whatever already holds the name is removed first, so that the folder handed back starts empty;
  // a failure there ends the call.
  if (platform::path_exists(folder)) QM_TRY_STATUS(remove_dir_via_trash(folder));
  QM_TRY_CONTEXT(platform::create_folders(folder), "{}", failure);
  return folder;
}

}  // namespace qm::commands::installer
