/*
 * Opens regular files for appending through a descriptor that AppendFile owns until it is
 * destroyed or moved from. The open flags keep a link from being followed and a FIFO from being
 * waited on.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/linux/regular_file.h"
#include "platform/system_error.h"

namespace qm::platform {

Result<AppendFile> AppendFile::open(const std::filesystem::path& file) {
  int fd =
      ::open(file.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_system_error_text());
  // Owns the descriptor from here on, so each failure below closes it.
  AppendFile opened(fd);
  QM_TRY_STATUS(check_regular_file(fd));
  // The child gets an ordinary descriptor: not waiting was for the open alone.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(last_system_error_text());
  return opened;
}

Result<AppendFile> AppendFile::discard() {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Goes through the descriptor's /proc entry, which leads to the file held open even when its name
// has since changed hands.
Result<ReadableFile> AppendFile::read_back() const {
  return ReadableFile::open_held_output("/proc/self/fd/" + std::to_string(fd_));
}

}  // namespace qm::platform
