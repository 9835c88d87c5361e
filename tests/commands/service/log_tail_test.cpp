/*
 * Checks how the last lines of a log are picked, cleaned and, with a mark taken earlier, limited
 * to what was written since. Each test writes its bytes to one temporary file and compares the
 * lines that tail_lines returns.
 */
#include "commands/service/log_tail.h"

#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace qm::commands::service {
namespace {

class LogTail : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run side by side off each other's file.
    file_ = std::filesystem::temp_directory_path() /
            ("qm-tail-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
  }
  void TearDown() override { std::filesystem::remove(file_); }
  // Truncates what was there. The temporary stream closes at the end of the statement, so the
  // bytes can be read right after.
  void write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::filesystem::path file_;
};

TEST_F(LogTail, last_lines_come_oldest_first_trimmed_without_blank_ones) {
  write("one\r\n\n  two  \n\t\nthree\r\nfour");
  EXPECT_EQ(tail_lines(file_, 2), (std::vector<std::string>{"three", "four"}));
  EXPECT_EQ(tail_lines(file_, 20), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_TRUE(tail_lines(file_, 0).empty());
}

TEST_F(LogTail, large_file_is_read_from_its_end) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\n";
  bytes += "bad \xff byte\n";
  write(bytes);
  auto lines = tail_lines(file_, 3);
  // A lone 0xFF is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(lines, (std::vector<std::string>{"line 19998", "line 19999", "bad \xEF\xBF\xBD byte"}));
}

TEST_F(LogTail, missing_or_empty_file_gives_no_lines) {
  EXPECT_TRUE(tail_lines(file_, 20).empty());
  write("");
  EXPECT_TRUE(tail_lines(file_, 20).empty());
}

TEST_F(LogTail, from_a_mark_only_later_lines_unless_the_log_was_emptied_or_replaced) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void()> after_mark;
    Lines lines;
  };
  auto append = [this](const char* bytes) { std::ofstream(file_, std::ios::app) << bytes; };
  const Case cases[] = {
      {"appended", [&] { append("mine 1\nmine 2\n"); }, {"mine 1", "mine 2"}},
      {"nothing since", [] {}, {}},
      {"emptied, then written", [&] { write("new\n"); }, {"new"}},
      {"replaced by a longer file",
       [&] {
         // The mark stands at 12 bytes and the new file has 16, so size alone does not show the
         // replacement. Reading on from byte 12 would give only "g" and "h"; "f" proves a read
         // from the start.
         std::filesystem::remove(file_);
         write("a\nb\nc\nd\ne\nf\ng\nh\n");
       },
       {"f", "g", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("old 1\nold 2\n");
    auto mark = mark_log_end(file_);
    c.after_mark();
    EXPECT_EQ(tail_lines(file_, 3, mark), c.lines);
  }
  // A log missing at the mark counts from its start.
  std::filesystem::remove(file_);
  auto mark = mark_log_end(file_);
  write("first\n");
  EXPECT_EQ(tail_lines(file_, 3, mark), Lines{"first"});
}

}  // namespace
}  // namespace qm::commands::service
