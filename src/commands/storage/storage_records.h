#pragma once
// The answers of the storage section of the settings page: the cleanup
// overview with its eight rows, and the media files. Their keys are camelCase,
// as the page has always read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::storage {

// One row of the cleanup overview.
struct StorageCleanupItem {
  std::string id;
  std::string title;
  std::string description;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::uint64_t entry_count = 0;
  bool can_clear = false;
  bool recommended = false;
  std::string recommendation;
  std::optional<std::uint64_t> last_updated_ms;
};
QM_RECORD_ARGS(StorageCleanupItem, kCamel, id, title, description, path, size_bytes, entry_count,
               can_clear, recommended, recommendation, last_updated_ms)

struct StorageCleanupOverview {
  std::string config_dir;
  std::string temp_dir;
  std::uint64_t total_reclaimable_bytes = 0;
  std::vector<StorageCleanupItem> items;
};
QM_RECORD_ARGS(StorageCleanupOverview, kCamel, config_dir, temp_dir, total_reclaimable_bytes,
               items)

// One file below the media folder; `id` is its `relative_path`.
struct MediaFileEntry {
  std::string id;
  std::string name;
  std::string relative_path;
  std::string directory;
  std::string category;
  std::string extension;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> modified_ms;
};
QM_RECORD_ARGS(MediaFileEntry, kCamel, id, name, relative_path, directory, category, extension,
               size_bytes, modified_ms)

struct StorageMediaOverview {
  std::string root_path;
  std::uint64_t total_size_bytes = 0;
  std::uint64_t file_count = 0;
  std::vector<MediaFileEntry> files;
};
QM_RECORD_ARGS(StorageMediaOverview, kCamel, root_path, total_size_bytes, file_count, files)

}  // namespace qm::commands::storage
