#pragma once
// Reading a whole file that the user or another program writes, up to a size
// beyond which it is no file the reader expects: its cost stays bounded
// however large the file has grown, and a FIFO, device or folder put in its
// place is refused at once instead of blocking or streaming without end.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace qm::platform {

// Whether a link at the file's own name is read through.
enum class LinkAtName {
  // The user may keep the file elsewhere and link it in (openclaw.json in a
  // folder under version control).
  kFollow,
  // A file the manager writes itself never is a link: one there was put by
  // someone else.
  kRefuse,
};

// The file whole when it holds at most `limit` bytes; none when it holds more.
// Reading stops one byte past the limit, so a huge file, or one that grows
// meanwhile, costs no more than that. The open never waits: a FIFO, device,
// socket or folder fails with "不是普通文件" (EISDIR's text for a folder), a
// refused link with ELOOP's; other failures with the system's text.
Result<std::optional<std::string>> read_file_within(const std::filesystem::path& file,
                                                    std::size_t limit,
                                                    LinkAtName links = LinkAtName::kFollow);

// The same for a caller to whom a file over the limit is a failure like any
// other: "文件超过 <limit> 字节".
Result<std::string> read_file_up_to(const std::filesystem::path& file, std::size_t limit,
                                    LinkAtName links = LinkAtName::kFollow);

}  // namespace qm::platform
