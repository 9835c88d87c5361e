#include "commands/storage/storage_command_rows.h"

#include "commands/storage/media_files.h"
#include "commands/storage/storage_cleanup.h"

namespace qm::commands::storage {

// One row each: name, body, parameters (camelCase keys; arg<> is required,
// opt<> may be absent or null).
std::vector<CommandEntry> storage_command_rows() {
  return {
      command("get_storage_cleanup_overview", get_storage_cleanup_overview),
      command("clear_storage_cleanup_target", clear_storage_cleanup_target,
              arg<std::string>("target")),
      command("get_storage_media_overview", get_storage_media_overview),
      command("delete_storage_media_files", delete_storage_media_files,
              arg<std::vector<std::string>>("relativePaths")),
  };
}

}  // namespace qm::commands::storage
