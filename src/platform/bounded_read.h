#pragma once
// Reading a whole file that another program writes, up to a size beyond which
// it is no file the reader expects: its cost stays bounded however large the
// file has grown.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace qm::platform {

// The file whole when it holds at most `limit` bytes; none when it holds more.
// Reading stops one byte past the limit, so a huge file, or one that grows
// meanwhile, costs no more than that. Links are followed, as by
// read_whole_file; fails with the system's text.
Result<std::optional<std::string>> read_file_within(const std::filesystem::path& file,
                                                    std::size_t limit);

}  // namespace qm::platform
