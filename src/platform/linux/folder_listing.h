#pragma once
// The one reading of an open folder's entries, shared by the tree walk, the
// folder removal and the protected files' walk; each words its errors itself.

#include <expected>
#include <string>
#include <vector>

namespace qm::platform {

struct ListedName {
  std::string name;
  unsigned char type;  // the dirent type, DT_UNKNOWN where the file system gives none
};

struct FolderListingError {
  bool listing;  // the folder could not be listed at all (else an entry failed part-way)
  int error;     // errno
};

// The entries of the open folder `fd`, "." and ".." left out, read through a
// copy of the descriptor so that `fd` stays open. A listing that fails
// part-way answers the error, never the entries read so far: a partial
// listing would pass for a smaller folder.
std::expected<std::vector<ListedName>, FolderListingError> list_open_folder(int fd);

}  // namespace qm::platform
