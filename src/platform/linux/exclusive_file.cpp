#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

mode_t mode_for(FileSecrecy secrecy) {
  return secrecy == FileSecrecy::kSecret ? 0600 : (0666 & ~current_umask());
}

// Links a finished unnamed file under `target`; EEXIST means another writer won.
Result<bool> link_unnamed(int fd, const std::filesystem::path& target) {
  auto self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno == EEXIST) return false;
  return fail(last_system_error_text());
}

// Where the file system has no unnamed files: a named temporary file that is
// linked and then removed. Its name is not one the atomic writer cleans up.
Result<bool> create_through_named_temp(const std::filesystem::path& target, std::string_view bytes,
                                       FileSecrecy secrecy) {
  auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string temp = (folder / ("." + target.filename().string() + ".new-XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return fail(last_system_error_text());
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{temp};
  if (::fchmod(fd.get(), mode_for(secrecy)) != 0) return fail(last_system_error_text());
  QM_TRY_STATUS(write_all(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return fail(last_system_error_text());
  if (::link(temp.c_str(), target.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(last_system_error_text());
}

}  // namespace

Result<bool> create_file_exclusively(const std::filesystem::path& target, std::string_view bytes,
                                     FileSecrecy secrecy) {
  if (path_exists(target)) return false;
  auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_for(secrecy)));
  if (!fd) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return create_through_named_temp(target, bytes, secrecy);
    return fail(last_system_error_text());
  }
  // The mode is set explicitly: open() applies the umask to it.
  if (::fchmod(fd.get(), mode_for(secrecy)) != 0) return fail(last_system_error_text());
  QM_TRY_STATUS(write_all(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return fail(last_system_error_text());
  return link_unnamed(fd.get(), target);
}

}  // namespace qm::platform
