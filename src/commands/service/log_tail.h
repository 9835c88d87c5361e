#pragma once
// Reading the end of a log file without reading the whole file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qm::commands::service {

// Where a log ended at a moment (a launch): the file then at its name, held
// open, and its size. No file: the log did not exist yet.
struct LogMark {
  std::optional<platform::ReadableFile> file;
  std::uint64_t end = 0;
};

LogMark mark_log_end(const std::filesystem::path& file);

// At most `count` lines from the end of the file, oldest first, each trimmed,
// blank lines left out. Reads backwards in 16 KiB blocks, at most 512 KiB.
// With a mark, only what was written after it: the whole file when it was
// emptied or replaced since. Never fails: a missing or unreadable file gives
// no lines.
std::vector<std::string> tail_lines(const std::filesystem::path& file, std::size_t count,
                                    const LogMark& since = {});

// The same from the marked file itself, whatever is at its name now: what the
// process given that file wrote since the mark (the whole file when it was
// emptied since). No lines without a file.
std::vector<std::string> tail_lines_since(const LogMark& mark, std::size_t count);

}  // namespace qm::commands::service
