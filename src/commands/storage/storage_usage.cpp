/*
 * Supplies the measuring, advising, listing and removing on which the storage overview and its
 * cleaning are built. Usage is gathered per path and then combined, and build_cleanup_item turns
 * the sum into a row with its advice. The two leftover lists serve both sides: the overview
 * measures their entries and the cleaning passes them to remove_path. Sums stop at the largest
 * value instead of wrapping round.
 */
#include "commands/storage/storage_usage.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/entry_walk.h"
#include "platform/environment.h"
#include "platform/folder_removal.h"
#include "platform/private_folder.h"
#include "utils/shell/locations.h"

namespace qm::commands::storage {
namespace {

using platform::EntryKind;

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kWeekMs = 7 * kDayMs;

constexpr std::string_view kStagingPrefixes[] = {
    "quenlow-openclaw-install", "quenlow-openclaw-node-runtime", "quenlow-uninstall-trash",
    "quenlow-skill-install-"};

// Matches by prefix, so whatever suffix follows is accepted; a bare prefix matches as well.
bool is_staging_name(std::string_view name) {
  return is_valid_utf8(name) && std::ranges::any_of(kStagingPrefixes, [&](std::string_view prefix) {
           return name.starts_with(prefix);
         });
}

// A missing time gives way to a known one, and the result is empty only when both are.
std::optional<std::uint64_t> newer(std::optional<std::uint64_t> a,
                                   std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Tests by subtraction, because a + b would already have wrapped. With a one below the maximum
  // and b = 2, the room left is 1, so the maximum is returned.
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

path media_dir() {
  return shell::openclaw_state_dir() / "media";
}

StorageUsage path_usage(const path& target) {
  auto metadata = platform::entry_metadata(target);
  if (!metadata || metadata->kind == EntryKind::kLink) return {};
  StorageUsage usage{.modified_ms = metadata->modified_ms, .size = metadata->size, .count = 1};
  if (metadata->kind != EntryKind::kFolder) return usage;
  // Drops the size the system reports for the folder itself. A folder with two files of 10 and 20
  // bytes gives size 30 and count 3.
  usage.size = 0;
  platform::walk_folder_tree(target, [&](const platform::WalkedEntry& entry) {
    if (entry.metadata.kind == EntryKind::kLink) return;
    usage.size = saturating_add(usage.size, entry.metadata.size);
    usage.count = saturating_add(usage.count, 1);
  });
  return usage;
}

// The paths must not contain one another, or the shared entries are counted twice.
StorageUsage sum_path_usage(const std::vector<path>& paths) {
  StorageUsage total;
  for (const auto& one : paths) {
    auto usage = path_usage(one);
    total.modified_ms = newer(total.modified_ms, usage.modified_ms);
    total.size = saturating_add(total.size, usage.size);
    total.count = saturating_add(total.count, usage.count);
  }
  return total;
}

StorageCleanupItem build_cleanup_item(const CleanupRow& row, const path& shown,
                                      const StorageUsage& usage,
                                      std::chrono::system_clock::time_point now) {
  // A cache folder with three files measures 4 and shows 3 entries. The comparison keeps a missing
  // folder, count 0, from wrapping below zero.
  StorageCleanupItem item{
      .id = std::string(row.id),
      .title = std::string(row.title),
      .description = std::string(row.description),
      .path = path_text(shown),
      .size_bytes = usage.size,
      .entry_count = usage.count > row.subtracted ? usage.count - row.subtracted : 0,
      .can_clear = row.can_clear,
      .last_updated_ms = usage.modified_ms,
  };
  auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The order of the cases matters: an empty folder has count 1 but size 0 and must be caught
  // before any advice to clear it. `recommended` stays false in every case but the last.
  if (usage.size == 0 || usage.count == 0) {
    item.recommendation = row.can_clear ? "当前没有可清理内容" : "当前没有检测到占用";
  } else if (!row.can_clear) {
    item.recommendation = "仅展示占用，不在这里直接清理";
  } else if (!usage.modified_ms || since_epoch < 0) {
    item.recommendation = "可按需清理";
  } else {
    auto now_ms = static_cast<std::uint64_t>(since_epoch);
    // A last write later than `now`, as after the clock was set back, gives age 0 instead of a
    // huge unsigned number.
    auto age = now_ms > *usage.modified_ms ? now_ms - *usage.modified_ms : 0;
    // Whole days, rounded down: 6 days and 23 hours show as 6 and are not recommended, exactly 7
    // days show as 7 and are.
    auto days = age / kDayMs;
    item.recommended = age >= kWeekMs;
    item.recommendation = item.recommended ? fmt::format("最近 {} 天未更新，建议优先清理", days)
                                           : fmt::format("最近 {} 天内仍有更新，可按需清理", days);
  }
  return item;
}

std::vector<path> list_temp_leftovers() {
  std::vector<path> leftovers;
  auto collect = [&](const std::vector<platform::ListedEntry>& entries) {
    // Both tests must hold, since the shared folder can contain entries of the same name from
    // other users.
    for (const auto& entry : entries)
      if (entry.metadata.owned_by_user && is_staging_name(entry.path.filename().native()))
        leftovers.push_back(entry.path);
  };
  if (auto own = platform::existing_private_temp_folder())
    collect(platform::list_folder_entries(*own));
  // The shared folder may itself be a link ($TMPDIR names one); its entries
  // are still read without following them.
  collect(platform::list_folder_entries(platform::temp_dir(), platform::StartLink::kFollowed));
  return leftovers;
}

std::vector<path> list_download_leftovers() {
  std::vector<path> leftovers;
  for (const auto& entry : platform::list_folder_entries(shell::package_cache_dir())) {
    auto name = entry.path.filename().string();
    // The marker may stand anywhere in the name, so "node.tar.gz.download-1" matches.
    if (is_valid_utf8(name) && name.find(".download-") != std::string::npos)
      leftovers.push_back(entry.path);
  }
  return leftovers;
}

Status remove_path(const path& target) {
  auto metadata = platform::entry_metadata(target);
  // An entry that disappeared after it was listed is no error, so the rest of a list can still be
  // cleaned.
  if (!metadata) return ok();
  // Read before the removal, as the kind cannot be told afterwards; it only chooses the error
  // text.
  bool folder = metadata->kind == EntryKind::kFolder;
  if (auto removed = platform::remove_tree(target); !removed)
    return fail("{} ({}): {}", folder ? "删除目录失败" : "删除文件失败", path_text(target),
                removed.error());
  return ok();
}

}  // namespace qm::commands::storage
