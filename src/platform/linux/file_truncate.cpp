#include "platform/file_truncate.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace qm::platform {

Status truncate_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_system_error_text());
  if (::close(fd) != 0) return fail(last_system_error_text());
  return ok();
}

}  // namespace qm::platform
