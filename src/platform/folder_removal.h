#pragma once
// Removing folders without ever leaving them: a link met inside a folder
// (or given as the folder) is removed as a link, its target never entered,
// so a link planted in a folder being removed cannot carry the removal to
// files elsewhere. Folders are walked by descriptors, so a folder swapped for
// a link half-way cannot either.
//
// Nor does a removal leave the file system it starts on (as `rm
// --one-file-system`): a folder on another device is a mount point (a disk,
// a share, a bind mount of the user's files), which is left whole with its
// own folder; the folders above it stay too, and the removal fails naming it
// once everything else is gone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

// The start of the failure of a removal that left mount points; the paths
// follow, joined with ", ".
inline constexpr std::string_view kMountsKeptText = "以下挂载点位于其他文件系统，已保留未删除: ";

// Removes the real folder `folder` with everything in it. A file or a link
// given as `folder` is refused (the system error text, "Not a directory").
Status remove_folder_tree(const std::filesystem::path& folder);

// Removes what is at `path` itself: a real folder entry by entry, anything
// else (a file, a link) as one entry. The first failure ends it:
// "读取路径信息失败: {}", "读取目录失败: {}", "读取目录项失败: {}",
// "删除目录失败: {}", "删除文件失败: {}".
Status remove_entry_tree(const std::filesystem::path& path);

// The same without naming the step: nothing at `path` is success, and the
// error is the system error text alone.
Status remove_tree(const std::filesystem::path& path);

// Whether the folder at `folder` (never followed if a link) lies on another
// file system or mount than the folder holding it: a mount point, which a
// removal starting at it would empty. The error is the system error text.
Result<bool> is_mount_point(const std::filesystem::path& folder);

// Whether `a` and `b`, links followed, are one folder (the same device and
// inode, as a bind mount of one at the other makes them). False when either
// cannot be read.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Fault injection for tests, where nothing can be mounted: called with each
// folder's path and device number before the folder is entered (the first
// one is where the removal starts); a changed number stands for a mount.
using RemovalDeviceProbe =
    std::function<void(const std::filesystem::path& folder, std::uint64_t& device)>;
void set_removal_device_probe_for_tests(RemovalDeviceProbe probe);

// Fault injection for tests: called with each path same_folder reads and its
// device and inode, which it may change (one folder's numbers given to the
// other stand for a bind mount).
using FolderIdentityProbe = std::function<void(const std::filesystem::path& path,
                                               std::uint64_t& device, std::uint64_t& inode)>;
void set_folder_identity_probe_for_tests(FolderIdentityProbe probe);

}  // namespace qm::platform
