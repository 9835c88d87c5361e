#include "commands/service/log_tail.h"

#include <algorithm>

#include "base/text.h"
#include "platform/files.h"

namespace qm::commands::service {
namespace {
constexpr std::uint64_t kBlockBytes = 16384;
constexpr std::uint64_t kByteBudget = 524288;
}  // namespace

std::vector<std::string> tail_lines(const std::filesystem::path& file, std::size_t count) {
  if (count == 0) return {};
  auto in = platform::ReadableFile::open(file);
  if (!in) return {};
  auto end = in->size();
  if (!end || *end == 0) return {};

  // Blocks from the end until one more line feed than lines wanted was seen
  // (the first piece may be a partial line), the file start, or the budget.
  std::uint64_t position = *end;
  std::uint64_t read_total = 0;
  std::size_t line_feeds = 0;
  std::string window;
  while (position > 0) {
    auto length = std::min(position, kBlockBytes);
    position -= length;
    auto block = in->read_at(position, static_cast<std::size_t>(length));
    if (!block || block->size() != length) return {};
    line_feeds += static_cast<std::size_t>(std::ranges::count(*block, '\n'));
    read_total += length;
    window.insert(0, *block);
    if (line_feeds > count || read_total >= kByteBudget) break;
  }

  auto text = utf8_lossy(window);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    auto line = trim(std::string_view(text).substr(start, stop - start));
    if (!line.empty()) lines.emplace_back(line);
    start = stop + 1;
  }
  if (lines.size() > count)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

}  // namespace qm::commands::service
