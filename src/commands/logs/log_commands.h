#pragma once
// The page's six log commands: the known log files, a page of one read from
// its end, the first page of each, the merged latest lines of all, a search
// in one that answers whole entries, and the clearing of all.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/answers.h"
#include "commands/logs/log_sources.h"

namespace qm::commands::logs {

struct LogSearchResult {
  LogFileInfo file;
  std::string keyword;  // as it was sent
  std::vector<std::string> entries;
  std::uint64_t total_matches = 0;
  bool truncated = false;  // fewer entries than matches
  // An entry was cut to its first bytes, or older entries were left out, to
  // keep the answer within its byte caps.
  bool cut = false;
};
QM_RECORD(LogSearchResult, file, keyword, entries, total_matches, truncated, cut)

// The last `count` lines of the sources' tails merged: colour codes removed,
// sorted by their bytes, each distinct line once. Lines of different forms
// (time stamps, bracketed times, JSON) therefore do not interleave by time.
std::vector<std::string> merged_latest_lines(const std::vector<LogSource>& sources,
                                             std::size_t count);

// The search of search_log_file in one source.
Result<LogSearchResult> search_log_source(const LogSource& source, std::string keyword,
                                          std::optional<std::uint32_t> limit);

Result<std::vector<LogFileInfo>> list_log_files();
Result<LogPage> get_log_file_page(std::string file_id, std::optional<std::uint64_t> before_offset,
                                  std::optional<std::uint32_t> lines);
Result<std::vector<LogPage>> get_raw_log_files(std::optional<std::uint32_t> lines);
Result<std::vector<std::string>> get_logs(std::optional<std::uint32_t> lines);
Result<LogSearchResult> search_log_file(std::string file_id, std::string keyword,
                                        std::optional<std::uint32_t> limit);
Result<std::string> clear_logs();

}  // namespace qm::commands::logs
