#pragma once
// Bringing the protected-file locks into a process that runs commands.

#include "base/result.h"

namespace qm::commands::config {

// Connects the lock steps (lock list, elevated request, registry refill) to
// the full configuration save.
void install_file_lock_hooks();

// Records the lock list of the saved configuration in the registry (nothing
// is locked or released). A failure leaves the registry as it was.
Status fill_file_lock_registry();

}  // namespace qm::commands::config
