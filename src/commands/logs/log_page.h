#pragma once
// Pages of a log read backwards from an offset, so that the newest lines come
// first and a page never reads more than a bounded window, however large the
// file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qm::commands::logs {

// The window is read in blocks of this size from its end...
inline constexpr std::uint64_t kLogBlockBytes = 16384;
// ...until it holds more line feeds than lines wanted, or this many bytes.
inline constexpr std::uint64_t kLogPageByteBudget = 524288;

struct LogPageRead {
  // Where the next older page ends; none when nothing older is left.
  std::optional<std::uint64_t> next_before_offset;
  std::vector<std::string> lines;  // oldest first, trimmed, none blank
  std::uint64_t bytes_read = 0;
  // The window did not reach the start of the file, or used the whole budget.
  bool truncated = false;
};

// At most `max_lines` whole lines that end before `before_offset` (the end of
// the file when absent or beyond it). Blank lines are skipped and not counted;
// invalid UTF-8 is replaced. Passing each page's next_before_offset as the
// next before_offset returns every line once; a line longer than the window
// comes back in parts, one a page.
Result<LogPageRead> read_log_page(const std::filesystem::path& file, std::size_t max_lines,
                                  std::optional<std::uint64_t> before_offset = std::nullopt);

}  // namespace qm::commands::logs
