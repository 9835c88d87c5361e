#pragma once
// Emptying a file in place: the same file stays, so that a process appending
// to it (the gateway to its logs) keeps writing into it.

#include <filesystem>

#include "base/result.h"

namespace qm::platform {

// Truncates the file to nothing, creating it (mode 0666 less the umask) when
// missing. Fails with the system error text; a link at the path is not
// followed, and a folder, FIFO or device is refused without waiting on it.
Status truncate_file(const std::filesystem::path& file);

}  // namespace qm::platform
