#include "platform/file_truncate.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/regular_file.h"
#include "platform/system_error.h"

namespace qm::platform {

Status truncate_file(const std::filesystem::path& file) {
  // Truncated through the descriptor that was checked, never by the name,
  // which may be replaced meanwhile.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
  if (fd < 0) return fail(last_system_error_text());
  auto emptied = check_regular_file(fd);
  if (emptied && ::ftruncate(fd, 0) != 0) emptied = fail(last_system_error_text());
  if (::close(fd) != 0 && emptied) emptied = fail(last_system_error_text());
  return emptied;
}

}  // namespace qm::platform
