#pragma once
// Sections of openclaw.json kept in files of their own: `{ "$include":
// "./channels.json5" }` (or a list of files, or beside keys of its own) stands
// for what those files hold, and OpenClaw runs what they hold. The manager
// reads them as OpenClaw does, within OpenClaw's own bounds, so that every
// page sees what the gateway runs; and a save puts a changed section where
// `openclaw config set` puts it: into the file a section names alone, and
// nowhere for any other form (the user edits that file).

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// OpenClaw's bounds: nesting, and the size of each included file.
inline constexpr int kIncludeDepthLimit = 10;
inline constexpr std::size_t kIncludeFileLimitBytes = 2 * 1024 * 1024;

// `authored` (openclaw.json as written, at `config_file`) with every
// `$include` replaced by what it stands for: a path relative to the file that
// names it; a list merged in order; keys beside it merged over it (objects key
// by key, lists joined, any other value replaced); included files' own
// includes followed. Each file must lie, also after its links are followed, in
// the folder of openclaw.json or in a folder OPENCLAW_INCLUDE_ROOTS names, be
// a regular file with no other hard link, hold no more than
// kIncludeFileLimitBytes of JSON5, and the nesting stay within
// kIncludeDepthLimit without a cycle. Fails as OpenClaw refuses such a file:
// "读取 $include 文件失败 (<include>): <why>".
Result<Json> resolve_config_includes(const Json& authored,
                                     const std::filesystem::path& config_file);

// What a save of `next` (a document as resolve_config_includes answered it,
// edited) writes.
struct IncludeSplit {
  // openclaw.json's document: each `$include` as the user wrote it.
  Json for_file;
  // What the release is to judge: `for_file` with each changed included
  // section in place of its `$include`.
  Json for_check;
  struct IncludedWrite {
    std::filesystem::path file;
    Json section;
  };
  // The included files that take a changed section.
  std::vector<IncludedWrite> writes;
};

// Splits `next` against openclaw.json as written (`authored`). A section that
// equals what its `$include` stands for (or is that `$include` itself) gets
// its `$include` back. A changed one goes into its file where the top-level
// section is `{ "$include": "<one file>" }` alone, that file lying in the
// folder of openclaw.json; any other changed one is refused: "<path> 来自
// $include 文件 <file>，请在该文件中修改".
Result<IncludeSplit> split_config_includes(const Json& next, const Json& authored,
                                           const std::filesystem::path& config_file);

// Writes an included file: JSON, its keys in the order the file had them,
// mode 0600, atomically, at the file its links lead to. "写入 $include 文件失败
// (<file>): <system text>".
Status write_included_section(const IncludeSplit::IncludedWrite& write);

}  // namespace qm::commands::config
