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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

// Told the entries done and the entry count: once with 0 after the archive
// was opened, then after each entry.
using ZipProgress = std::function<void(std::size_t done, std::size_t total)>;

// The most bytes the entries of an archive may unpack to, all together:
// once the data written would grow past `bytes`, the unpacking fails with
// `too_large` (whatever sizes the archive's directory announced).
struct ZipLimit {
  std::uint64_t bytes;
  std::string too_large;
};

// The step of an unpacking that failed, for a caller with texts of its own.
enum class ZipStep {
  kOpen,           // subject: the archive
  kReadDirectory,  // subject: the archive
  kReadEntry,      // subject: empty
  kUnsafeName,     // subject: the entry's stored name; no cause
  kCreateFolder,   // subject: the folder (a folder entry's, or a file's parent)
  kCreateFile,     // subject: the file
  kWriteFile,      // subject: the file
};

// Words a failure from its step, what it concerns and the cause (the
// system's or the reader's text).
using ZipWording =
    std::function<std::string(ZipStep, const std::string& subject, const std::string& cause)>;

// Unpacks `archive` into the existing folder `target`, entries in the order
// of the archive's directory, a later entry of the same name replacing an
// earlier one. A large archive whose entries all land at places of their own
// is unpacked by a few threads at once (its folders made first); the outcome
// and the failure are those of the unpacking in order, and the progress
// still only grows. Every name is checked before anything is written, so an
// archive with one name that would leave the target writes nothing. Error
// texts: "打开 zip 资源失败: {}", "解析 zip 资源失败: {}",
// "读取 zip 条目失败: {}", "zip 资源包含非法路径", "创建目录失败: {}",
// "创建文件目录失败: {}", "创建解压文件失败: {}", "写入解压文件失败: {}"
// (a checksum failure among them), and the limit's text; `word_failure`,
// when given, words them instead (the limit's text stays).
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                   const ZipProgress& progress = {}, const std::optional<ZipLimit>& limit = {},
                   const ZipWording& word_failure = {});

// The sum of the unpacked sizes the archive's directory announces, read
// without unpacking anything (an entry that announces none counts 0). Errors
// as extract_zip's for opening and reading the directory.
Result<std::uint64_t> zip_announced_size(const std::filesystem::path& archive);

// The path inside the target that an entry name stands for; none when the
// name would leave it (see above). "." steps are dropped, so the answer may
// be empty: the target itself.
std::optional<std::filesystem::path> zip_entry_path(std::string_view name);

// Fault injection for tests of a failed unpacking (a full disk): called
// with each file's path before it is written; an error fails the write of
// that file as the system's error would ("写入解压文件失败: {}").
using ZipProbe = std::function<Status(const std::filesystem::path& file)>;
void set_zip_write_probe_for_tests(ZipProbe probe);

}  // namespace qm::platform
