#pragma once
// What the disk holds, read without ever following a link: one entry's
// metadata, the entries of one folder, a walk over a whole tree with one
// metadata read per entry, and removing one file below a folder. A link met
// anywhere (to a file or a folder, dangling or not) is reported as a link and
// never entered, measured or removed through: measuring what a link points at
// would count files elsewhere (or the same files twice), and a link planted in
// a folder the manager cleans must not carry a deletion out of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qm::platform {

enum class EntryKind { kFile, kFolder, kLink, kOther };

struct EntryMetadata {
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;
  // The last write in Unix milliseconds; none for a time before 1970.
  std::optional<std::uint64_t> modified_ms;
  // Whether the entry belongs to the user this process runs as.
  bool owned_by_user = false;
};

// The metadata of what is at `path` itself (a link as a link); none when it
// cannot be read (missing included). Links in the folders above are resolved
// as the system resolves any path.
std::optional<EntryMetadata> entry_metadata(const std::filesystem::path& path);

// Whether a walk or a listing may start at a link to a folder: the state
// folder's own subfolders are never taken through a link, a temporary folder
// named by the environment may be one.
enum class StartLink { kNotFollowed, kFollowed };

struct ListedEntry {
  std::filesystem::path path;
  EntryMetadata metadata;
};

// The entries directly in `folder`, in listing order, each with its metadata;
// entries whose metadata cannot be read are left out. Empty when the folder
// cannot be listed (missing, not a folder, or a link not to be followed).
std::vector<ListedEntry> list_folder_entries(const std::filesystem::path& folder,
                                             StartLink start = StartLink::kNotFollowed);

struct WalkedEntry {
  // The folder holding the entry below the walked one, its names joined with
  // "/"; empty for an entry directly in the walked folder.
  std::string_view folder;
  std::string_view name;
  const EntryMetadata& metadata;
};

// Visits every entry below `folder` (not `folder` itself), depth first in
// listing order: an entry, then, for a real folder, the entries in it. Each
// entry's metadata is read once, relative to its open folder, and a folder is
// entered by that same descriptor path without following a link, so a folder
// swapped for a link during the walk is not entered either. Entries whose
// metadata cannot be read are skipped; a folder that cannot be listed is
// visited but yields nothing below it. Nothing is visited when `folder` is
// not a real folder.
void walk_folder_tree(const std::filesystem::path& folder,
                      const std::function<void(const WalkedEntry&)>& visit);

// What remove_file_inside did.
enum class InsideRemoval {
  kRemoved,
  // Nothing to remove: missing, unreadable, a folder or a link.
  kNotAFile,
  // The file's folder, links resolved, does not lie in the root (resolved
  // the same way), or could not be resolved.
  kOutside,
};

// Removes the file `root`/`relative`. The target's own entry is read without
// following it; a folder, a link or nothing there answers kNotAFile. Its
// folder and the root are then resolved to their real paths, and a folder
// outside the root answers kOutside. The removal itself descends from the
// root to that folder one name at a time without following links and reads
// the entry again there, so that a folder swapped for a link after the check
// cannot carry the removal elsewhere (the swap answers kOutside). The error
// is the system error text of a failed removal.
Result<InsideRemoval> remove_file_inside(const std::filesystem::path& root,
                                         const std::filesystem::path& relative);

}  // namespace qm::platform
