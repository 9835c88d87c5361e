/*
 * Checks read_log_page, which reads a log from its end towards its start in pages of a given
 * number of lines. A page is asked for with an end offset, and next_before_offset of one page is
 * the end offset for the page before it. The tests trace exact offsets on small files, compare
 * whole backward walks with the lines written, and probe the limit on how much one call reads.
 * Returned lines are trimmed and blank ones left out, while offsets count raw bytes.
 */
#include "commands/logs/log_page.h"

#include <random>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::commands::logs {
namespace {

using test::TempHome;

class ReadLogPage : public ::testing::Test {
 protected:
  // The name is fixed, so a second write in the same test replaces the first file.
  std::filesystem::path write(const std::string& bytes) {
    return home_.write(home_.root / "x.log", bytes);
  }
  TempHome home_;
};

// Every page from the end until next_before_offset is none, newest page first.
std::vector<LogPageRead> page_backwards(const std::filesystem::path& file, std::size_t lines) {
  std::vector<LogPageRead> pages;
  std::optional<std::uint64_t> before;
  do {
    auto page = read_log_page(file, lines, before);
    EXPECT_TRUE(page.has_value()) << page.error();
    if (!page) break;
    if (before && page->next_before_offset) {
      EXPECT_LT(*page->next_before_offset, *before);
    }
    before = page->next_before_offset;
    pages.push_back(std::move(*page));
  } while (before && pages.size() < 100000);
  return pages;
}

TEST_F(ReadLogPage, page_of_200_from_10000_lines_reads_two_blocks_from_the_end) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) {
    auto line = "line " + std::to_string(i) + " ";
    bytes += line + std::string(99 - line.size(), 'x') + "\n";
  }
  auto file = write(bytes);
  auto page = read_log_page(file, 200);
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->lines.size(), 200u);
  EXPECT_TRUE(page->lines.front().starts_with("line 9800 "));
  EXPECT_TRUE(page->lines.back().starts_with("line 9999 "));
  EXPECT_EQ(page->bytes_read, 32768u);
  EXPECT_TRUE(page->truncated);
  EXPECT_EQ(page->next_before_offset, 9800u * 100);

  auto older = read_log_page(file, 200, page->next_before_offset);
  ASSERT_TRUE(older.has_value());
  EXPECT_TRUE(older->lines.front().starts_with("line 9600 "));
  EXPECT_TRUE(older->lines.back().starts_with("line 9799 "));
}

TEST_F(ReadLogPage, paging_backwards_returns_every_line_once_in_order) {
  // Random line lengths, CR LF ends, blank lines, blanks around the text and
  // lines longer than a block.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    std::string bytes;
    std::vector<std::string> expected;
    int line_count = 150 + static_cast<int>(random() % 300);
    for (int i = 0; i < line_count; ++i) {
      auto kind = random() % 20;
      // Blank lines go into the file but not into the expected list, since pages leave them out.
      if (kind == 0) {
        bytes += (random() % 2) ? "\n" : "  \r\n";
        continue;
      }
      // One kind in twenty is at least 16384 bytes long, which forces a line across block borders;
      // the others stay below 300.
      auto length = kind == 1 ? 16384 + random() % 40000 : random() % 300;
      std::string text =
          std::to_string(i) + ":" + std::string(length, static_cast<char>('a' + i % 26));
      // Stored before the blanks of kind 2 are put around it, because pages return the trimmed
      // text.
      expected.push_back(text);
      bytes += (kind == 2 ? "  " + text + " " : text) + ((random() % 3 == 0) ? "\r\n" : "\n");
    }
    if (random() % 2) bytes.pop_back();  // the last line may have no line feed
    // If the removed line feed was half of a CR LF, the lone CR goes too, so the file ends in
    // plain text or a blank.
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    auto file = write(bytes);
    for (std::size_t lines : {1u, 7u, 200u}) {
      std::vector<std::string> seen;
      auto pages = page_backwards(file, lines);
      // Pages come newest first but the lines inside a page are in file order, so walking the
      // pages in reverse restores the whole file.
      for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        EXPECT_LE(page->lines.size(), lines);
        seen.insert(seen.end(), page->lines.begin(), page->lines.end());
      }
      EXPECT_EQ(seen, expected) << "seed " << seed << ", " << lines << " lines a page";
    }
  }
}

TEST_F(ReadLogPage, small_files_and_end_offsets) {
  struct Case {
    std::string bytes;
    std::size_t lines;
    std::optional<std::uint64_t> before;
    std::vector<std::string> expected;
    std::optional<std::uint64_t> next;
  };
  // Fields are bytes, lines wanted, end offset, expected lines and next offset. With two lines
  // wanted from "one two three", "two" starts at byte 4, so 4 is next. An end offset of 1000 in a
  // 14-byte file counts as the end of the file, and 0 leaves nothing to read. An invalid byte
  // turns into U+FFFD.
  const Case cases[] = {
      // A blank first line: the page starts after it, and the page before it is empty.
      {"\none\ntwo\nthree\n", 10, std::nullopt, {"one", "two", "three"}, 1},
      {"\none\ntwo\nthree\n", 10, 1, {}, std::nullopt},
      {"one\r\n  two\t\r\nthree", 10, std::nullopt, {"one", "two", "three"}, std::nullopt},
      {"one\ntwo\nthree\n", 2, std::nullopt, {"two", "three"}, 4},
      {"one\ntwo\nthree\n", 2, 4, {"one"}, std::nullopt},
      {"one\ntwo\nthree\n", 5, 1000, {"one", "two", "three"}, std::nullopt},
      {"one\ntwo\nthree\n", 5, 0, {}, std::nullopt},
      {"one\ntwo\nthree\n", 0, std::nullopt, {}, std::nullopt},
      {"", 5, std::nullopt, {}, std::nullopt},
      {"bad \xff byte\n", 5, std::nullopt, {"bad \xEF\xBF\xBD byte"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = read_log_page(write(c.bytes), c.lines, c.before);
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->lines, c.expected) << c.bytes;
    EXPECT_EQ(page->next_before_offset, c.next) << c.bytes;
    EXPECT_FALSE(page->truncated) << c.bytes;
  }
}

TEST_F(ReadLogPage, line_without_line_feeds_comes_back_as_the_end_of_the_window) {
  std::string bytes(2'000'000, 'a');
  // Marks the first byte that fits in the window of 524288 bytes: 2000000 - 524288 = 1475712. The
  // single line comes back from "BEG" on, and the next page continues before that same byte.
  bytes.replace(bytes.size() - 524288, 3, "BEG");
  auto page = read_log_page(write(bytes), 200);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->lines.size(), 1u);
  EXPECT_EQ(page->lines[0].size(), 524288u);
  EXPECT_TRUE(page->lines[0].starts_with("BEG"));
  EXPECT_TRUE(page->truncated);
  EXPECT_EQ(page->bytes_read, 524288u);
  EXPECT_EQ(page->next_before_offset, bytes.size() - 524288);
}

TEST_F(ReadLogPage,
       window_of_blank_lines_after_a_cut_line_leaves_that_line_whole_to_the_next_page) {
  // 3 lines wanted: the window stops at 4 line feeds, the first of which ends
  // a line that began before the window.
  std::string bytes = "first\n" + std::string(20000, 'x') + "\n\n\n\n";
  auto file = write(bytes);
  auto page = read_log_page(file, 3);
  ASSERT_TRUE(page.has_value());
  // A page may be empty and still not be the last one: callers must go by next_before_offset, not
  // by whether lines came back. The next page returns all 20000 characters, so the cut line isn't
  // lost or split.
  EXPECT_TRUE(page->lines.empty());
  ASSERT_TRUE(page->next_before_offset.has_value());
  auto next = read_log_page(file, 3, page->next_before_offset);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->lines, (std::vector<std::string>{"first", std::string(20000, 'x')}));
}

TEST_F(ReadLogPage, unreadable_paths_fail_with_the_open_error) {
  home_.write(home_.root / "folder" / "inside.log", "x");
  // A folder fails with the same prefix as a missing file, and the closing bracket comes from the
  // system error put at the end of the text.
  for (const auto* name : {"missing.log", "folder"}) {
    auto page = read_log_page(home_.root / name, 10);
    ASSERT_FALSE(page.has_value()) << name;
    EXPECT_TRUE(page.error().starts_with("打开日志文件失败: ")) << page.error();
    EXPECT_TRUE(page.error().ends_with(")")) << page.error();
  }
}

}  // namespace
}  // namespace qm::commands::logs
