#include "platform/bounded_read.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {

Result<std::optional<std::string>> read_file_within(const std::filesystem::path& file,
                                                    std::size_t limit) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_system_error_text());
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= limit) {
    auto wanted = std::min(sizeof chunk, limit + 1 - bytes.size());
    ssize_t n = ::read(fd.get(), chunk, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  if (bytes.size() > limit) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace qm::platform
