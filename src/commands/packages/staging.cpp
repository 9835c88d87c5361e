#include "commands/packages/staging.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <random>

#include <fmt/format.h>

#include "commands/packages/installer_log.h"
#include "commands/packages/trash_removal.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "platform/private_folder.h"
#include "utils/shell/locations.h"

namespace qm::commands::packages {

Result<path> installer_temp_root() {
  return platform::private_temp_folder();
}

Result<path> prepare_staging(std::string_view name) {
  auto staging = QM_TRY_CONTEXT(installer_temp_root(), "创建临时目录失败") / name;
  // Cleared as far as it goes; what stays is cleared by the next run.
  (void)platform::remove_tree(staging);
  QM_TRY_CONTEXT(platform::create_folders(staging), "创建临时目录失败");
  return staging;
}

path unique_staging_path(const path& parent, std::string_view prefix) {
  std::random_device device;
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  return parent / fmt::format(".{}-{}-{:016x}", prefix, local_stamp_millis(), random);
}

bool is_work_folder_name(std::string_view name, std::string_view prefix) {
  // .<prefix>-<17 digits>-<16 hex digits>
  if (!name.starts_with('.') || name.substr(1, prefix.size()) != prefix) return false;
  auto rest = name.substr(1 + prefix.size());
  if (rest.size() != 1 + 17 + 1 + 16 || rest[0] != '-' || rest[18] != '-') return false;
  auto digits = rest.substr(1, 17);
  auto hex = rest.substr(19);
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::ranges::all_of(
             hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// The work folders the installer makes inside the install folder.
constexpr std::string_view kInstallFolderWork[] = {"openclaw-install",  "openclaw-setting-aside",
                                                   "openclaw-replaced", "openclaw-retired",
                                                   "node-runtime",      "runtime-replaced"};

bool is_named(const path& entry, std::string_view prefix) {
  return is_work_folder_name(entry.filename().string(), prefix);
}

void remove_leftover(const path& entry) {
  if (auto removed = platform::remove_tree(entry); !removed)
    installer_log("[安装] 清理上次未完成的临时目录失败 ({}): {}", path_text(entry),
                  removed.error());
  else
    installer_log("[安装] 已清理上次未完成的临时目录: {}", path_text(entry));
}

void sweep_folder(const path& folder, std::initializer_list<std::string_view> prefixes) {
  if (!folder.is_absolute()) return;
  auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    bool ours = prefixes.size() == 0 || std::ranges::any_of(prefixes, [&](std::string_view prefix) {
                  return is_named(entry, prefix);
                });
    if (ours) remove_leftover(entry);
  }
}

// The install folder's leftovers, each by the phase its name tells: old
// entries half set aside go back, a move-in cut off is rolled back, an old
// runtime set aside goes back where no runtime took its place, and the rest
// (copies, retired entries, runtimes assembled) is deleted.
void sweep_install_folder(const path& home) {
  if (!home.is_absolute()) return;
  auto entries = platform::list_folder(home);
  if (!entries) return;
  auto runtime = shell::runtime_dir();
  for (const auto& entry : *entries) {
    if (is_named(entry, "openclaw-setting-aside")) {
      if (put_entries_back(entry, home))
        installer_log("[安装] 已恢复上次未完成的更新所移开的旧安装文件: {}", path_text(entry));
    } else if (is_named(entry, "openclaw-replaced")) {
      if (roll_back_move_in(entry, home))
        installer_log("[安装] 已回退上次未完成的更新: {}", path_text(entry));
    } else if (is_named(entry, "runtime-replaced") && !platform::path_exists(runtime) &&
               !std::filesystem::is_symlink(runtime)) {
      if (auto back = platform::move_entry_without_replacing(entry, runtime); !back)
        installer_log("[安装] 恢复旧版 Node Runtime 失败 ({}): {}", path_text(entry), back.error());
      else
        installer_log("[安装] 已恢复上次未完成的更新所移开的 Node Runtime: {}", path_text(entry));
    } else if (is_installer_work_folder(entry)) {
      remove_leftover(entry);
    }
  }
}

}  // namespace

bool is_installer_work_folder(const path& entry) {
  return std::ranges::any_of(kInstallFolderWork,
                             [&](std::string_view prefix) { return is_named(entry, prefix); });
}

Status put_entries_back(const path& aside, const path& home) {
  auto entries = platform::list_folder(aside);
  if (!entries) {
    installer_log("[安装] 读取移开的旧安装文件失败 ({}): {}", path_text(aside), entries.error());
    return fail(std::move(entries).error());
  }
  for (const auto& entry : *entries) {
    // A failed put-back ends it: the folder keeps what is left for the
    // next run, never deleted with old entries still in it.
    if (auto back = platform::move_entry_without_replacing(entry, home / entry.filename()); !back) {
      installer_log("[安装] 放回旧安装文件失败 ({}): {}，已留待下次清理", path_text(entry),
                    back.error());
      return fail(std::move(back).error());
    }
  }
  if (auto removed = platform::remove_tree(aside); !removed) {
    installer_log("[安装] 清理上次未完成的临时目录失败 ({}): {}", path_text(aside),
                  removed.error());
    return fail(std::move(removed).error());
  }
  return ok();
}

Status roll_back_move_in(const path& replaced, const path& home) {
  auto entries = platform::list_folder(home);
  if (!entries) {
    installer_log("[安装] 读取安装目录失败 ({}): {}", path_text(home), entries.error());
    return fail(std::move(entries).error());
  }
  // Everything in the install folder but the runtime and the installer's
  // own folders came from the new package: the old entries are all aside.
  auto runtime = shell::runtime_dir();
  for (const auto& entry : *entries) {
    if (entry == runtime || is_installer_work_folder(entry)) continue;
    if (auto removed = platform::remove_tree(entry); !removed) {
      installer_log("[安装] 回退时删除新安装文件失败 ({}): {}", path_text(entry), removed.error());
      return fail(std::move(removed).error());
    }
  }
  // From here on only old entries are in the install folder: the folder's
  // name says so, and a run cut off now only puts the rest back.
  auto aside = unique_staging_path(home, "openclaw-setting-aside");
  if (auto renamed = platform::move_entry_without_replacing(replaced, aside); !renamed) {
    installer_log("[安装] 回退时重命名旧安装文件目录失败 ({}): {}", path_text(replaced),
                  renamed.error());
    return fail(std::move(renamed).error());
  }
  return put_entries_back(aside, home);
}

void sweep_installer_leftovers() {
  auto home = shell::openclaw_home();
  // Where earlier releases made the package copy: beside the install folder.
  sweep_folder(home.parent_path(), {"openclaw-install"});
  sweep_install_folder(home);
  if (auto root = installer_temp_root())
    if (platform::path_exists(*root / "quenlow-uninstall-trash"))
      sweep_folder(*root / "quenlow-uninstall-trash", {});
}

Result<path> make_work_folder(const path& parent, std::string_view prefix,
                              std::string_view failure) {
  auto folder = unique_staging_path(parent, prefix);
  if (platform::path_exists(folder)) QM_TRY_STATUS(remove_dir_via_trash(folder));
  QM_TRY_CONTEXT(platform::create_folders(folder), "{}", failure);
  return folder;
}

}  // namespace qm::commands::packages
