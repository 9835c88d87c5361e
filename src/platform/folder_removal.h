#pragma once
// Removing folders without ever leaving them: a link met inside a folder
// (or given as the folder) is removed as a link, its target never entered,
// so a link planted in a folder being removed cannot carry the removal to
// files elsewhere. Folders are walked by descriptors, so a folder swapped for
// a link half-way cannot either.

#include <filesystem>

#include "base/result.h"

namespace qm::platform {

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

}  // namespace qm::platform
