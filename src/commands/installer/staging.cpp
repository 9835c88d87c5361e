#include "commands/installer/staging.h"

#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "commands/installer/trash_removal.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/folder_removal.h"
#include "platform/private_folder.h"

namespace qm::commands::installer {

Result<path> installer_temp_root() {
  return platform::private_temp_folder();
}

Result<path> prepare_staging(std::string_view name) {
  auto staging = QM_TRY_CONTEXT(installer_temp_root(), "创建临时目录失败") / name;
  // Cleared as far as it goes; what stays is cleared by the next run.
  (void)platform::remove_tree(staging);
  QM_TRY_CONTEXT(platform::create_folders(staging), "创建临时目录失败");
  return staging;
}

path unique_staging_path(const path& parent, std::string_view prefix) {
  std::random_device device;
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  return parent / fmt::format(".{}-{}-{:016x}", prefix, local_stamp_millis(), random);
}

Result<path> make_work_folder(const path& parent, std::string_view prefix,
                              std::string_view failure) {
  auto folder = unique_staging_path(parent, prefix);
  if (platform::path_exists(folder)) QM_TRY_STATUS(remove_dir_via_trash(folder));
  QM_TRY_CONTEXT(platform::create_folders(folder), "{}", failure);
  return folder;
}

}  // namespace qm::commands::installer
