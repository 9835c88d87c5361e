/*
 * Reads a regular file into memory, but gives up once it proves longer than a limit; one function
 * reports that as an empty optional, the other turns it into an error.
 */
#include "platform/bounded_read.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/regular_file.h"
#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {

Result<std::optional<std::string>> read_file_within(const std::filesystem::path& file,
                                                    std::size_t limit, LinkAtName links) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (links == LinkAtName::kRefuse) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(file.c_str(), flags));
  if (!fd) return fail(last_system_error_text());
  // Tests the descriptor already open, so the file checked is the very one read below.
  QM_TRY_STATUS(check_regular_file(fd.get()));
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= limit) {
    // Asks for up to one byte beyond the limit, which tells a full file from a longer one: with a
    // limit of 10, a file of 10 bytes is returned and an 11th byte gives the empty optional.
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

Result<std::string> read_file_up_to(const std::filesystem::path& file, std::size_t limit,
                                    LinkAtName links) {
  auto read = QM_TRY(read_file_within(file, limit, links));
  if (!read) return fail("文件超过 {} 字节", limit);
  return std::move(*read);
}

}  // namespace qm::platform
