/*
 * Plugs the file lock functions into the shared configuration hooks and fills the registry from
 * the configuration on disk.
 */
#include "commands/config/file_lock/file_lock_startup.h"

#include "commands/config/file_lock/file_lock.h"
#include "commands/config/file_lock/privileged_lock.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"

namespace qm::commands::config {

void install_file_lock_hooks() {
  // Edits the installed set in place, so hooks set by other subsystems stay as they are.
  install_config_hooks([](ConfigHooks& hooks) {
    hooks.build_file_lock_list = [](const Json& effective) {
      return build_file_lock_list(effective);
    };
    hooks.request_privileged_lock = [](std::string_view operation,
                                       const std::vector<std::string>& paths) {
      // Only the exact text "unlock" unlocks; any other operation text is taken as a lock request.
      return request_privileged_lock(
          operation == "unlock" ? PrivilegedLockOperation::kUnlock : PrivilegedLockOperation::kLock,
          paths);
    };
    hooks.replace_file_lock_registry = refill_file_lock_registry;
  });
}

Status fill_file_lock_registry() {
  // The registry is touched only once both the load and the list have succeeded.
  auto list = build_file_lock_list(QM_TRY(load_effective_config()));
  if (!list) return fail(std::move(list).error());
  refill_file_lock_registry(*list);
  return ok();
}

}  // namespace qm::commands::config
