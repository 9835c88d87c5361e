#pragma once
// The one way the installer and the uninstall remove a folder: moved into
// `quenlow-uninstall-trash` in the private temporary folder under its name
// and a time stamp, and deleted there, with a few attempts and then once more
// entry by entry. Where the move fails (another file system, a name taken)
// the same deletion runs in place. A link inside is removed, never followed.
//
// Never removed: "/", the home folder and its ancestors, and any relative
// path (whose meaning would depend on the working folder).

#include <filesystem>

#include "base/result.h"

namespace qm::commands::installer {

// A path where nothing exists (following links) is success.
Status remove_dir_via_trash(const std::filesystem::path& folder);

// The last resort: removes what is at the path in place, entry by entry.
Status remove_dir_recursive(const std::filesystem::path& path);

}  // namespace qm::commands::installer
