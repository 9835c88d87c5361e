#pragma once
// The one way the installer and the uninstall remove a folder: moved into
// `quenlow-uninstall-trash` in the private temporary folder under its name
// and a time stamp, and deleted there, with a few attempts and then once more
// entry by entry. Where the move fails (another file system, a name taken)
// the same deletion runs in place. A link inside is removed, never followed.
//
// Never removed: "/", the home folder and its ancestors, and any relative
// path (whose meaning would depend on the working folder).

#include <filesystem>

#include "base/result.h"

namespace qm::commands::packages {

// A path where nothing exists (following links) is success. A mount point
// inside is left (see platform/folder_removal.h) and fails the removal at
// once, naming it: retrying would not change the device.
Status remove_dir_via_trash(const std::filesystem::path& folder);

// The refusal of the paths never removed ("拒绝删除根目录或用户主目录: {}",
// "拒绝删除相对路径: {}"), judged on the path as written and with the links
// above it resolved; checked before a removal, or before a sequence of them.
Status check_removable(const std::filesystem::path& folder);

// The trash folder, created. "创建卸载临时目录失败: {}".
Result<std::filesystem::path> trash_folder();

// The last resort: removes what is at the path in place, entry by entry.
Status remove_dir_recursive(const std::filesystem::path& path);

}  // namespace qm::commands::packages
