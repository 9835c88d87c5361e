/*
 * Joins three sources by lock key for each listed file: the file system, the registry and the
 * helper's recorded state.
 */
#include "commands/config/file_lock/file_lock_status.h"

#include <filesystem>

#include "commands/config/file_lock/file_lock.h"
#include "commands/config/file_lock/privileged_lock.h"
#include "commands/config/store/config_document.h"

namespace qm::commands::config {

namespace fs = std::filesystem;

Result<ManagedFileLockStatus> get_managed_file_lock_status() {
  auto config = QM_TRY(load_effective_config());
  auto settings = read_file_lock_settings(config);
  std::vector<FileLockEntry> list;
  // With the lock off the list stays empty, so the answer has no items and both counts are zero.
  if (settings.enabled) list = QM_TRY(build_file_lock_list(config));

  ManagedFileLockStatus status{.enabled = settings.enabled};
  auto& registry = file_lock_registry();
  // Held across the loop so that every tracked flag describes the same registry content.
  std::lock_guard lock(registry.mutex);
  for (const auto& entry : list) {
    // Read afresh for every file, as the helper may be writing it meanwhile.
    auto state = QM_TRY(load_privileged_lock_state());
    std::error_code error;
    // The error_code overload does not throw: a file whose status can't be read is reported as not
    // existing.
    ManagedFileLockItem item{
        .path = entry.path,
        .exists = fs::exists(fs::status(entry.path, error)),
        .tracked = registry.files.contains(entry.key),
        .enforced = state.entries.contains(entry.key),
        .mechanism = "privileged-helper",
        .detail = "以提权 helper 记录的状态为准",
    };
    // A bool adds 0 or 1, so two files with only one in the registry give a tracked_count of 1.
    status.tracked_count += item.tracked;
    status.enforced_count += item.enforced;
    status.items.push_back(std::move(item));
  }
  return status;
}

}  // namespace qm::commands::config
