#include "commands/service/log_tail.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace qm::commands::service {
namespace {

class LogTail : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("qm-tail-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
  }
  void TearDown() override { std::filesystem::remove(file_); }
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
  EXPECT_EQ(lines, (std::vector<std::string>{"line 19998", "line 19999", "bad \xEF\xBF\xBD byte"}));
}

TEST_F(LogTail, missing_or_empty_file_gives_no_lines) {
  EXPECT_TRUE(tail_lines(file_, 20).empty());
  write("");
  EXPECT_TRUE(tail_lines(file_, 20).empty());
}

}  // namespace
}  // namespace qm::commands::service
