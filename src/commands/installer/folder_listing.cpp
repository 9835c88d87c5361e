/*
 * Reads one folder level at a time and sorts entries by what a copy should do with them, reporting
 * trouble through error codes instead of exceptions.
 */
#include "commands/installer/folder_listing.h"

#include "platform/system_error.h"

namespace qm::commands::installer {

namespace fs = std::filesystem;

Result<std::vector<fs::path>> list_folder(const fs::path& folder) {
  auto failed = [&](const std::error_code& error) {
    return fail(platform::system_error_text(error));
  };
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return failed(error);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return failed(error);
    entries.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only this check tells a broken listing from a complete one.
  if (error) return failed(error);
  return entries;
}

CopyKind copy_kind(const fs::path& entry) {
  std::error_code error;
  auto own = fs::symlink_status(entry, error);
  if (error) return CopyKind::kSkipped;
  if (fs::is_directory(own)) return CopyKind::kFolder;
  if (fs::is_regular_file(own)) return CopyKind::kFile;
  // status follows the link that symlink_status did not; a dangling one is no regular file and is
  // skipped.
  if (fs::is_symlink(own) && fs::is_regular_file(fs::status(entry, error)) && !error)
    return CopyKind::kFile;
  return CopyKind::kSkipped;
}

}  // namespace qm::commands::installer
