// The manager log: entries, rotation at 8 MiB, and silence on failure.
#include <regex>

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "utils/shell/manager_log.h"

namespace qm::shell {
namespace {

TEST(ManagerLog, first_entry_creates_the_folder_and_keeps_embedded_line_feeds) {
  test::TempHome temp;
  append_manager_log("line one\nline two");
  auto text = test::read_text(temp.state / "logs" / "manager.log");
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] line one\nline two\n)")))
      << text;
}

TEST(ManagerLog, rotates_at_exactly_the_limit_replacing_the_older_copy) {
  test::TempHome temp;
  auto log = temp.state / "logs" / "manager.log";
  auto rotated = temp.state / "logs" / "manager.log.1";
  temp.write(rotated, "older copy");

  temp.write(log, "");
  std::filesystem::resize_file(log, kLogRotateBytes - 1);
  append_manager_log("kept");
  EXPECT_GT(std::filesystem::file_size(log), kLogRotateBytes - 1);
  EXPECT_EQ(test::read_text(rotated), "older copy");

  std::filesystem::resize_file(log, kLogRotateBytes);
  append_manager_log("fresh");
  EXPECT_EQ(std::filesystem::file_size(rotated), kLogRotateBytes);
  EXPECT_NE(test::read_text(log).find("] fresh\n"), std::string::npos);
  EXPECT_LT(std::filesystem::file_size(log), 100u);
}

TEST(ManagerLog, an_unwritable_state_folder_is_ignored) {
  test::TempHome temp;
  temp.write(temp.root / "file", "");
  temp.env.set("OPENCLAW_STATE_DIR", (temp.root / "file" / "state").string());
  append_manager_log("dropped");  // must neither throw nor crash
  SUCCEED();
}

}  // namespace
}  // namespace qm::shell
