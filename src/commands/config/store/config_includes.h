#pragma once
// Sections of openclaw.json kept in files of their own: `{ "$include":
// "./channels.json5" }` (or a list of files, or beside keys of its own) stands
// for what those files hold, and OpenClaw runs what they hold. The manager
// reads them as OpenClaw does, within OpenClaw's own bounds, so that every
// page sees what the gateway runs; and a save puts a change where 2026.9's
// `openclaw config set` puts it: into the deepest included file that alone
// holds it, or beside the `$include` in openclaw.json for the keys written
// there, and nowhere else (the user edits that file).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/atomic_file.h"

namespace qm::commands::config {

// OpenClaw's bounds: nesting, and the size of each included file.
inline constexpr int kIncludeDepthLimit = 10;
inline constexpr std::size_t kIncludeFileLimitBytes = 2 * 1024 * 1024;

// The manager's bounds on one read of the document, where OpenClaw has none:
// files loaded, bytes read and values the document holds. Lists of files that
// name lists of files multiply (ten files of a line each can make 4^9 loads),
// and a file loaded many times holds its values as many times over. Each is
// far above what a tree OpenClaw reads in seconds needs (lists of three
// files, six deep: 1,092 loads), so no file the release reads is refused for
// its shape, only for a size that would cost minutes and gigabytes.
inline constexpr std::size_t kIncludeLoadLimit = 16 * 1024;
inline constexpr std::size_t kIncludeReadLimitBytes = 8 * kIncludeFileLimitBytes;
inline constexpr std::size_t kIncludeValueLimit = 2 * 1000 * 1000;

// `authored` (openclaw.json as written, at `config_file`) with every
// `$include` replaced by what it stands for: a path relative to the file that
// names it; a list merged in order; keys beside it merged over it (objects key
// by key, lists joined, any other value replaced); included files' own
// includes followed. Each file must lie, also after its links are followed, in
// the folder of openclaw.json or in a folder OPENCLAW_INCLUDE_ROOTS names, be
// a regular file with no other hard link, hold no more than
// kIncludeFileLimitBytes of JSON5, and the nesting stay within
// kIncludeDepthLimit without a cycle, and the whole read within
// kIncludeLoadLimit loads, kIncludeReadLimitBytes and kIncludeValueLimit
// values. Fails as OpenClaw refuses such a file: "读取 $include 文件失败
// (<include>): <why>".
Result<Json> resolve_config_includes(const Json& authored,
                                     const std::filesystem::path& config_file);

// While one lives on a thread, the includes of one openclaw.json document are
// read once there: an operation (a page's answer, a save with its checks)
// reads the document many times and shares that read. A write of an included
// file ends what was read; a changed openclaw.json is another document. Scopes
// nest: the outermost one keeps the read.
class IncludeReadScope {
 public:
  IncludeReadScope();
  ~IncludeReadScope();
  IncludeReadScope(const IncludeReadScope&) = delete;
  IncludeReadScope& operator=(const IncludeReadScope&) = delete;
};

// `authored` reduced to its top-level `key`, following only the includes
// that make it (OpenClaw's early readers read one setting so): an include
// elsewhere in the file, broken or costly, is not read.
Result<Json> resolve_config_key(const Json& authored, const std::filesystem::path& config_file,
                                const std::string& key);

// The file a save that changes the section at `at` (of `authored` as read,
// adding a key below it) writes: the included file that alone owns it, as
// split_config_includes picks one; none when openclaw.json takes the change
// or would have to refuse it.
std::optional<std::filesystem::path> included_file_for(const Json& authored,
                                                       const std::filesystem::path& config_file,
                                                       const Json::json_pointer& at);

// What a save of `next` (a document as resolve_config_includes answered it,
// edited) writes.
struct IncludeSplit {
  // openclaw.json's document: each `$include` as the user wrote it.
  Json for_file;
  struct IncludedWrite {
    std::filesystem::path file;
    Json section;
    // The real folder of openclaw.json, which holds `file`.
    std::filesystem::path root;
  };
  // The included files that take a changed section.
  std::vector<IncludedWrite> writes;
};

// Splits `next` against openclaw.json as written (`authored`), one outermost
// `$include` of openclaw.json at a time. A section that equals what its
// `$include` stands for (or is that `$include` itself) gets its `$include`
// back. A changed one is written as 2026.9's `openclaw config set` writes it:
//  - when only keys written beside the `$include` in openclaw.json changed,
//    there: a key the included files give and the change leaves alone stays
//    theirs, a changed one is written beside them;
//  - else into the deepest include that alone owns every change: one file
//    with no keys beside it, under includes that are so too, in no list,
//    naming no include itself and named nowhere else, the file lying in the
//    folder of openclaw.json.
// Anything else is refused as the release refuses it: "保存会把 $include 文件
// <file> 所含的 <section> 展开写入 openclaw.json：请直接修改该文件，或先移除该
// $include" (the `$include` of openclaw.json that holds the change), or for a
// file outside the folder "$include 文件 <file> 不在配置目录中，无法写入：请直接
// 修改该文件，或把它移到配置目录下".
Result<IncludeSplit> split_config_includes(const Json& next, const Json& authored,
                                           const std::filesystem::path& config_file);

// Writes an included file's new text beside it, to be put in place with the
// rest of the save: JSON, its keys in the order the file had them, mode 0600,
// at the file its links led to when the save was split. Its folder is reached
// from `root` without following a link, so a link put along the way since
// fails the write instead of carrying it out of the folder. "写入 $include 文件
// 失败 (<file>): <system text>".
Result<platform::StagedFile> stage_included_section(const IncludeSplit::IncludedWrite& write);

}  // namespace qm::commands::config
