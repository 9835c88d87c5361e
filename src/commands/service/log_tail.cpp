/*
 * Reads the last lines of a log backwards from its end, so a large file costs no more than a small
 * one. A mark keeps the file open with its size at that moment; a later read begins at that
 * offset, in the file now at the path or in the held one. Both readers choose the file and leave
 * the rest to tail_from, which answers a failed read with no lines.
 */
#include "commands/service/log_tail.h"

#include <algorithm>

#include "base/text.h"
#include "platform/files.h"

namespace qm::commands::service {
namespace {
constexpr std::uint64_t kBlockBytes = 16384;
constexpr std::uint64_t kByteBudget = 524288;
}  // namespace

LogMark mark_log_end(const std::filesystem::path& file) {
  auto opened = platform::ReadableFile::open(file);
  if (!opened) return {};
  auto end = opened->size().value_or(0);
  return {.file = std::move(*opened), .end = end};
}

namespace {

std::vector<std::string> tail_from(const platform::ReadableFile& in, std::size_t count,
                                   const LogMark& since, bool marked_here) {
  if (count == 0) return {};
  auto end = in.size();
  if (!end || *end == 0) return {};
  // Where the lines to read begin: a line written after the mark starts there.
  std::uint64_t start = 0;
  // A size below the mark means the file was emptied since, so reading starts at 0: marked at 900
  // and now 200 bytes long, it counts whole.
  if (marked_here && since.end <= *end) start = since.end;

  // Blocks from the end until one more line feed than lines wanted was seen
  // (the first piece may be a partial line), the start, or the budget.
  std::uint64_t position = *end;
  std::uint64_t read_total = 0;
  std::size_t line_feeds = 0;
  std::string window;
  while (position > start) {
    auto length = std::min(position - start, kBlockBytes);
    position -= length;
    auto block = in.read_at(position, static_cast<std::size_t>(length));
    if (!block || block->size() != length) return {};
    line_feeds += static_cast<std::size_t>(std::ranges::count(*block, '\n'));
    read_total += length;
    window.insert(0, *block);
    // One line feed more than wanted proves the oldest wanted line is whole, as the window may
    // begin inside a line.
    if (line_feeds > count || read_total >= kByteBudget) break;
  }

  // Decoded only once the window is complete, because a block border can split a UTF-8 character.
  auto text = utf8_lossy(window);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    auto stop = text.find('\n', from);
    if (stop == std::string::npos) stop = text.size();
    auto line = trim(std::string_view(text).substr(from, stop - from));
    if (!line.empty()) lines.emplace_back(line);
    from = stop + 1;
  }
  if (lines.size() > count)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

}  // namespace

std::vector<std::string> tail_lines(const std::filesystem::path& file, std::size_t count,
                                    const LogMark& since) {
  auto in = platform::ReadableFile::open(file);
  if (!in) return {};
  return tail_from(*in, count, since, since.file && since.file->same_file_as(*in));
}

std::vector<std::string> tail_lines_since(const LogMark& mark, std::size_t count) {
  if (!mark.file) return {};
  return tail_from(*mark.file, count, mark, true);
}

}  // namespace qm::commands::service
