#pragma once
// Measuring what the manager's folders take on disk and removing what the
// cleanup may remove. Nothing here follows a link: a link is measured as
// nothing, never listed as a leftover, and removed as the link itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/storage/storage_records.h"

namespace qm::commands::storage {

using std::filesystem::path;

// What a path or a set of paths takes: the newest known last write, the
// bytes of its files and the number of its files and folders.
struct StorageUsage {
  std::optional<std::uint64_t> modified_ms;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

// a + b, or the largest value when that does not fit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// The folder `media` of the state folder, where OpenClaw keeps attachments
// and generated media; it may not exist.
path media_dir();

// A file: its time, size and count 1. A real folder: its own time, count 1,
// plus the sizes and counts of everything below it (one metadata read per
// entry; the entries' times play no part). A link, a missing or unreadable
// path: no time, 0 and 0.
StorageUsage path_usage(const path& target);

// The paths' usages combined: the newest time, the sums of sizes and counts.
StorageUsage sum_path_usage(const std::vector<path>& paths);

// One row of the overview as the table of rows gives it.
struct CleanupRow {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  bool can_clear = false;
  // Taken off the measured count: the shown folder itself.
  std::uint64_t subtracted = 0;
};

// The row with its measurements and advice; the advice looks at `now` and at
// the count before the subtraction.
StorageCleanupItem build_cleanup_item(const CleanupRow& row, const path& shown,
                                      const StorageUsage& usage,
                                      std::chrono::system_clock::time_point now);

// The staging folders an install, an uninstall or a skill install left, by
// their names ("quenlow-openclaw-install", "quenlow-openclaw-node-runtime",
// "quenlow-uninstall-trash", "quenlow-skill-install-…"): those in the
// installer's private temporary folder, where this manager stages, then
// those in the shared temporary folder that belong to this user. Another
// user's entry of such a name in the shared folder is never listed, so never
// removed.
std::vector<path> list_temp_leftovers();

// The entries of the package cache folder whose names contain ".download-":
// downloads cut off before they were complete. A package cache folder that is
// a link gives none.
std::vector<path> list_download_leftovers();

// Removes what is at `target`: a real folder with everything in it ("删除目录
// 失败 ({}): {}"), anything else, a link included, as one entry ("删除文件失败
// ({}): {}"). Nothing there is success.
Status remove_path(const path& target);

}  // namespace qm::commands::storage
