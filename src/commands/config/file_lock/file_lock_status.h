#pragma once
// The settings page's view of the protected files: for each file of the
// current lock list, whether it exists, whether the registry holds it and
// whether the elevated helper remembers it as locked.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

struct ManagedFileLockItem {
  std::string path;
  bool exists = false;
  bool tracked = false;
  bool enforced = false;
  std::string mechanism;
  std::string detail;
};
QM_RECORD(ManagedFileLockItem, path, exists, tracked, enforced, mechanism, detail)

struct ManagedFileLockStatus {
  bool enabled = false;
  bool uses_privileged_helper = true;
  std::uint64_t tracked_count = 0;
  std::uint64_t enforced_count = 0;
  std::vector<ManagedFileLockItem> items;
};
QM_RECORD(ManagedFileLockStatus, enabled, uses_privileged_helper, tracked_count, enforced_count,
          items)

Result<ManagedFileLockStatus> get_managed_file_lock_status();

}  // namespace qm::commands::config
