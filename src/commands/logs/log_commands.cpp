/*
 * Answers the page's log requests: each call asks for the state folder, turns it into log sources
 * and hands the reading, searching or clearing to helpers. Commands for a single file look their
 * source up by id and fail on an unknown one, while a known source whose file is missing gives an
 * empty answer. No state is kept here between calls, so paging depends on the offset the caller
 * sends back.
 */
#include "commands/logs/log_commands.h"

#include <algorithm>

#include "base/text.h"
#include "commands/logs/log_clear.h"
#include "commands/logs/log_page.h"
#include "commands/logs/log_search.h"
#include "commands/logs/log_sources.h"
#include "commands/logs/log_text.h"
#include "commands/service/log_tail.h"
#include "platform/files.h"

namespace qm::commands::logs {
namespace {

constexpr std::uint32_t kDefaultPageLines = 200;
// Serves both as the tail length asked of each source and as the cap on the merged answer.
constexpr std::uint32_t kDefaultMergedLines = 100;
constexpr std::uint32_t kDefaultSearchLimit = 200;

LogFileInfo describe(const LogSource& source) {
  return describe_log_file(source.id, source.label, source.path);
}

// has_more is read off next_before_offset, so the two cannot disagree; the caller sends that
// offset back as before_offset to get the next older page.
LogPage page_of(LogFileInfo file, std::optional<std::uint64_t> before_offset, LogPageRead read) {
  return LogPage{
      .file = std::move(file),
      .before_offset = before_offset,
      .next_before_offset = read.next_before_offset,
      .has_more = read.next_before_offset.has_value(),
      .truncated = read.truncated,
      .bytes_read = read.bytes_read,
      .lines = std::move(read.lines),
  };
}

}  // namespace

Result<std::vector<LogFileInfo>> list_log_files() {
  std::vector<LogFileInfo> files;
  for (const auto& source : log_sources(state_folder_text())) files.push_back(describe(source));
  return files;
}

Result<LogPage> get_log_file_page(std::string file_id, std::optional<std::uint64_t> before_offset,
                                  std::optional<std::uint32_t> lines) {
  auto source = find_log_source(state_folder_text(), file_id);
  if (!source) return fail("未知日志文件: {}", file_id);
  auto file = describe(*source);
  if (!file.exists) return page_of(std::move(file), before_offset, {});
  auto read = QM_TRY(read_log_page(source->path, lines.value_or(kDefaultPageLines), before_offset));
  return page_of(std::move(file), before_offset, std::move(read));
}

Result<std::vector<LogPage>> get_raw_log_files(std::optional<std::uint32_t> lines) {
  std::vector<LogPage> pages;
  for (const auto& source : log_sources(state_folder_text())) {
    auto file = describe(source);
    LogPageRead read;
    if (file.exists) {
      // A file that cannot be read shows as an empty page here; the page of
      // that file alone tells why.
      if (auto page = read_log_page(source.path, lines.value_or(kDefaultPageLines)))
        read = std::move(*page);
    }
    pages.push_back(page_of(std::move(file), std::nullopt, std::move(read)));
  }
  return pages;
}

// The count applies to each source first and to the merged result last. With count 2 and tails a,
// c and b, c, sorting gives a, b, c, c, the duplicate goes, and b, c remain.
std::vector<std::string> merged_latest_lines(const std::vector<LogSource>& sources,
                                             std::size_t count) {
  std::vector<std::string> merged;
  for (const auto& source : sources) {
    if (!platform::path_exists(source.path)) continue;
    // The gateway colours its lines; the codes would sort them ahead of
    // every other line and so out of the latest ones.
    for (auto& line : service::tail_lines(source.path, count)) {
      auto plain = strip_colour_sequences(line);
      auto text = trim(plain);
      if (!text.empty()) merged.emplace_back(text);
    }
  }
  std::ranges::sort(merged);
  // std::unique drops only adjacent equals, so it needs the sort before it.
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  // The check keeps end() - count from pointing before begin() when fewer lines were gathered.
  if (merged.size() > count)
    merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(count));
  return merged;
}

Result<std::vector<std::string>> get_logs(std::optional<std::uint32_t> lines) {
  return merged_latest_lines(log_sources(state_folder_text()), lines.value_or(kDefaultMergedLines));
}

Result<LogSearchResult> search_log_source(const LogSource& source, std::string keyword,
                                          std::optional<std::uint32_t> limit) {
  LogSearchResult result{.file = describe(source), .keyword = keyword};
  if (!result.file.exists) return result;
  // The file is opened before the term is checked, so one that cannot be opened is an error even
  // for a blank keyword.
  auto in = platform::ReadableFile::open(source.path);
  if (!in) return fail("打开日志文件失败: {}", in.error());
  auto term = lower_case(utf8_lossy(trim(keyword)));
  if (term.empty()) return result;
  auto found = search_log_entries(*in, term, limit.value_or(kDefaultSearchLimit));
  result.total_matches = found.total_matches;
  // Compared before the entries are moved out, since the moved-from vector would no longer give
  // their number: 200 entries of 350 matches gives true.
  result.truncated = found.entries.size() < found.total_matches;
  result.cut = found.cut;
  result.entries = std::move(found.entries);
  return result;
}

Result<LogSearchResult> search_log_file(std::string file_id, std::string keyword,
                                        std::optional<std::uint32_t> limit) {
  auto source = find_log_source(state_folder_text(), file_id);
  if (!source) return fail("未找到日志文件: {}", file_id);
  return search_log_source(*source, std::move(keyword), limit);
}

Result<std::string> clear_logs() {
  return clear_all_logs(state_folder_text());
}

}  // namespace qm::commands::logs
