#pragma once
// Unpacking a ZIP archive of a downloaded component into a folder.
//
// Every entry lands inside the target folder or the whole unpacking fails: a
// name is read with "\" as a separator too, and a name that starts at a root
// ("/" or "\"), carries a drive prefix ("C:") or climbs above the target
// with ".." is refused. No entry becomes a link. Of an entry's attributes only
// the permission bits of files made on Unix are kept, so that programs stay
// executable. Each entry's data is checked against its CRC-32.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

// Told the entries done and the entry count: once with 0 after the archive
// was opened, then after each entry.
using ZipProgress = std::function<void(std::size_t done, std::size_t total)>;

// Unpacks `archive` into the existing folder `target`, entries in the order
// of the archive's directory, a later entry of the same name replacing an
// earlier one. Error texts: "打开 zip 资源失败: {}", "解析 zip 资源失败: {}",
// "读取 zip 条目失败: {}", "zip 资源包含非法路径", "创建目录失败: {}",
// "创建文件目录失败: {}", "创建解压文件失败: {}", "写入解压文件失败: {}"
// (a checksum failure among them).
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                   const ZipProgress& progress = {});

// The path inside the target that an entry name stands for; none when the
// name would leave it (see above). "." steps are dropped, so the answer may
// be empty: the target itself.
std::optional<std::filesystem::path> zip_entry_path(std::string_view name);

}  // namespace qm::platform
