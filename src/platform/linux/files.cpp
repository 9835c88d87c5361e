#include "platform/files.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace qm::platform {

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  std::string bytes;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = last_system_error_text();
      ::close(fd);
      return fail(std::move(error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace qm::platform
