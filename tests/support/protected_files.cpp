/*
 * Makes and removes a test's temporary folder, and reads or changes inode flags through ioctl on a
 * descriptor opened for reading. The destructor clears the protecting flags before it deletes,
 * since either one blocks removal. Filesystem errors during that cleanup are ignored.
 */
#include "support/protected_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qm::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "quenlow-test-XXXXXX").string();
  // mkdtemp fills in the six X's in place, so pattern then holds the real name.
  if (!::mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  release_immutable_files(path_);
  std::error_code error;
  fs::remove_all(path_, error);
}

void release_immutable_files(const fs::path& folder) {
  auto release = [](const fs::path& path) {
    // O_NONBLOCK keeps a FIFO from stalling the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
      flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  };
  release(folder);
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // is_regular_file follows links, so links are skipped first.
    if (it->is_symlink(error)) continue;
    if (it->is_regular_file(error) || it->is_directory(error)) release(it->path());
  }
}

FileState file_state(const fs::path& path) {
  FileState state;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return state;
  // 07777 drops the file type; flags stay 0 if the open below fails.
  state = {st.st_uid, st.st_gid, st.st_mode & 07777, 0};
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::ioctl(fd, FS_IOC_GETFLAGS, &state.flags);
    ::close(fd);
  }
  return state;
}

// FS_IOC_SETFLAGS replaces the whole set, so callers pass flags to keep too.
bool set_file_flags(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

int append_error(const fs::path& path) {
  // Without O_CREAT a missing file gives ENOENT; an immutable one gives EPERM.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace qm::test
