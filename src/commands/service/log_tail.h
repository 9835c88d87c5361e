#pragma once
// Reading the end of a log file without reading the whole file.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::commands::service {

// At most `count` lines from the end of the file, oldest first, each trimmed,
// blank lines left out. Reads backwards in 16 KiB blocks, at most 512 KiB.
// Never fails: a missing or unreadable file gives no lines.
std::vector<std::string> tail_lines(const std::filesystem::path& file, std::size_t count);

}  // namespace qm::commands::service
