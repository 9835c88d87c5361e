#include "commands/logs/log_page.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "platform/files.h"

namespace qm::commands::logs {
namespace {

struct Window {
  std::uint64_t start = 0;  // file offset of bytes[0]
  std::string bytes;
  std::uint64_t bytes_read = 0;
};

// Blocks from `end` backwards until the window holds more line feeds than
// `lines` (its first line may be cut), reaches the file start, or
// has used the byte budget.
Result<Window> read_window(const platform::ReadableFile& in, std::uint64_t end, std::size_t lines) {
  std::vector<std::string> blocks;
  std::uint64_t position = end;
  std::uint64_t read_total = 0;
  std::size_t line_feeds = 0;
  while (position > 0) {
    auto length = std::min(position, kLogBlockBytes);
    position -= length;
    auto block =
        QM_TRY_CONTEXT(in.read_at(position, static_cast<std::size_t>(length)), "读取日志内容失败");
    // The file shrank since it was measured (cleared or rotated).
    if (block.size() != length) return fail("读取日志内容失败: failed to fill whole buffer");
    line_feeds += static_cast<std::size_t>(std::ranges::count(block, '\n'));
    read_total += length;
    blocks.push_back(std::move(block));
    if (line_feeds > lines || read_total >= kLogPageByteBudget) break;
  }
  Window window{.start = position, .bytes_read = read_total};
  window.bytes.reserve(static_cast<std::size_t>(read_total));
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) window.bytes += *block;
  return window;
}

struct FoundLine {
  std::uint64_t offset;  // where its raw line begins in the file
  std::string text;
};

// The non-blank lines of bytes[from..], trimmed, with their file offsets.
std::vector<FoundLine> split_lines(const Window& window, std::size_t from) {
  std::vector<FoundLine> found;
  std::string_view bytes = window.bytes;
  std::size_t start = from;
  while (true) {
    auto stop = bytes.find('\n', start);
    auto raw = bytes.substr(start, stop == std::string_view::npos ? bytes.npos : stop - start);
    auto text = utf8_lossy(raw);
    auto line = trim(text);
    if (!line.empty()) found.push_back({window.start + start, std::string(line)});
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return found;
}

}  // namespace

Result<LogPageRead> read_log_page(const std::filesystem::path& file, std::size_t max_lines,
                                  std::optional<std::uint64_t> before_offset) {
  LogPageRead page;
  if (max_lines == 0) return page;
  auto in = QM_TRY_CONTEXT(platform::ReadableFile::open(file), "打开日志文件失败");
  auto length = QM_TRY_CONTEXT(in.size(), "读取日志元数据失败");
  auto end = before_offset ? std::min(*before_offset, length) : length;
  if (end == 0) return page;

  auto window = QM_TRY(read_window(in, end, max_lines));
  page.bytes_read = window.bytes_read;
  page.truncated = window.bytes_read >= kLogPageByteBudget || window.start > 0;

  // A window that starts inside a line leaves that line to the next page.
  std::size_t dropped = 0;
  if (window.start > 0)
    if (auto first_feed = window.bytes.find('\n'); first_feed != std::string::npos)
      dropped = first_feed + 1;
  auto found = split_lines(window, dropped);

  if (found.empty()) {
    // Only blank lines after the cut: the next page ends just after the cut
    // line, so that it comes back whole. A window that is nothing but the end
    // of one line returns that part instead, or paging would stand still.
    if (window.start > 0 && window.start + dropped < end) {
      page.next_before_offset = window.start + dropped;
      return page;
    }
    if (window.start > 0 && dropped > 0) found = split_lines(window, 0);
    if (found.empty()) {
      if (window.start > 0) page.next_before_offset = window.start;
      return page;
    }
  }

  bool more = found.size() > max_lines;
  if (more) found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(max_lines));
  auto first_offset = found.front().offset;
  if (more || first_offset > 0) page.next_before_offset = first_offset;
  page.lines.reserve(found.size());
  for (auto& line : found) page.lines.push_back(std::move(line.text));
  return page;
}

}  // namespace qm::commands::logs
