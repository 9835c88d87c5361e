#pragma once
// Listing a folder that a deployment is about to copy from or clear: the
// whole listing or an error, never a part of it. A folder whose listing broke
// off half-way would otherwise pass for one with fewer entries, and the
// deployment would replace a working install by an incomplete one.

#include <filesystem>
#include <vector>

#include "base/result.h"

namespace qm::commands::installer {

// The folder's entries in listing order; the error is the system's text.
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// What a copy does with an entry: links to folders are never entered (a link
// could lead anywhere, even back up the tree), links to files are taken as
// the file, and anything else that is neither is left out.
enum class CopyKind { kFolder, kFile, kSkipped };
CopyKind copy_kind(const std::filesystem::path& entry);

}  // namespace qm::commands::installer
