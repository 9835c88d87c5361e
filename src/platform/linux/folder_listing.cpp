/*
 * Reads an open folder's entries to the end before handing them over, so callers can change the
 * folder while they go through the names.
 */
#include "platform/linux/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace qm::platform {

std::expected<std::vector<ListedName>, FolderListingError> list_open_folder(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(FolderListingError{true, errno});
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    int error = errno;
    ::close(copy);
    return std::unexpected(FolderListingError{true, error});
  }
  std::vector<ListedName> names;
  int error = 0;
  for (;;) {
    // readdir answers null both at the end and on failure; errno, cleared before each call, tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);
  if (error != 0) return std::unexpected(FolderListingError{false, error});
  return names;
}

}  // namespace qm::platform
