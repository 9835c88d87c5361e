#pragma once
// Test support for protected files: a temporary folder that is removed even
// when a test left immutable files in it, and the file state the tests compare.

#include <sys/types.h>

#include <filesystem>

namespace qm::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const {
    return path_ / child;
  }

 private:
  std::filesystem::path path_;
};

// Clears the immutable and append-only flags of `folder` and of every file
// and folder below it (not even root can delete an immutable file).
void release_immutable_files(const std::filesystem::path& folder);

// Owner, group, permission bits and file flags of a file (not following a link).
struct FileState {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  int flags = 0;
  bool operator==(const FileState&) const = default;
};
FileState file_state(const std::filesystem::path& path);

// Sets the file flags (FS_*_FL); false when that failed.
bool set_file_flags(const std::filesystem::path& path, int flags);

// The errno of opening the file for appending; 0 when that worked.
int append_error(const std::filesystem::path& path);

}  // namespace qm::test
