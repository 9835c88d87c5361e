// The manager log: entries, rotation at 8 MiB, and silence on failure.
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "utils/shell/manager_log.h"

namespace qm::shell {
namespace {

// Every entry below `root` with its size (folders as -1), in path order.
std::map<std::string, std::intmax_t> tree_of(const std::filesystem::path& root) {
  std::map<std::string, std::intmax_t> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    entries[std::filesystem::relative(entry.path(), root).string()] =
        entry.is_directory() ? -1 : static_cast<std::intmax_t>(entry.file_size());
  return entries;
}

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

// A state folder that cannot be made (a plain file stands where its parent
// should be) drops the entry: nothing is written anywhere, the call returns,
// and the log takes the next entry once the folder can be made again.
TEST(ManagerLog, an_unwritable_state_folder_drops_the_entry_and_leaves_the_log_usable) {
  test::TempHome temp;
  auto blocker = temp.write(temp.root / "file", "");
  temp.env.set("OPENCLAW_STATE_DIR", (blocker / "state").string());
  auto before = tree_of(temp.root);
  append_manager_log("dropped");
  EXPECT_EQ(tree_of(temp.root), before);

  temp.env.unset("OPENCLAW_STATE_DIR");
  append_manager_log("kept");
  auto text = test::read_text(temp.state / "logs" / "manager.log");
  EXPECT_TRUE(text.ends_with("] kept\n")) << text;
  EXPECT_FALSE(text.contains("dropped")) << text;
}

}  // namespace
}  // namespace qm::shell
