// Files made under a fresh name for another program to read, and what a
// killed writer left of them.
#include "platform/fresh_file.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process_table.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FreshFile, each_copy_is_a_new_private_file_under_an_unguessable_name_removed_after) {
  test::TempHome temp;
  auto folder = temp.root / "config";
  fs::create_directories(folder);
  fs::path first_path;
  {
    auto first = FreshFile::create(folder, ".check-", ".json", "secret");
    auto second = FreshFile::create(folder, ".check-", ".json", "other");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    first_path = first->path();
    EXPECT_EQ(first_path.parent_path(), folder);
    EXPECT_NE(first_path, second->path());
    auto name = first_path.filename().string();
    auto prefix = ".check-" + std::to_string(current_process_id()) + "-";
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".json")) << name;
    EXPECT_EQ(name.size(), prefix.size() + 16 + 5) << name;
    EXPECT_EQ(test::read_text(first_path), "secret");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(first_path)));
    EXPECT_EQ(mode_of(first_path), 0600u);
  }
  EXPECT_TRUE(names_in(folder).empty());
}

TEST(FreshFile, a_folder_others_may_write_into_takes_no_copy) {
  test::TempHome temp;
  auto folder = temp.root / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto made = FreshFile::create(folder, ".check-", ".json", "secret");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            fmt::format("目录 {0} 可被其他用户写入，请执行 chmod 700 {0}", folder.string()));
  EXPECT_TRUE(names_in(folder).empty());
}

// A process number no process has: a child already collected.
ProcessId ended_process() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<ProcessId>(child);
}

void make_old(const fs::path& file) {
  struct timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ::lutimes(file.c_str(), old);
}

TEST(FreshFile, leftovers_of_ended_writers_go_and_every_other_name_stays) {
  test::TempHome temp;
  auto folder = temp.root / "config";
  auto outside = temp.write(temp.root / "outside", "kept");
  auto ended = std::to_string(ended_process());
  auto running = std::to_string(current_process_id());
  auto left = [&](const std::string& middle) {
    return temp.write(folder / (".check-" + middle + ".json"), "token");
  };
  left(ended + "-0123456789abcdef");
  left(ended + "-7");  // the older numbered names
  make_old(left(running + "-00000000000000aa"));
  auto recent = left(running + "-00000000000000bb");
  temp.write(folder / ".check-notes.json", "mine");
  temp.write(folder / (".check-" + ended + "-0123456789abcdef.json.bak"), "mine");
  temp.write(folder / "openclaw.json", "{}");
  fs::create_symlink(outside, folder / (".check-" + ended + "-00000000000000cc.json"));
  fs::create_directories(folder / (".check-" + ended + "-00000000000000dd.json"));

  EXPECT_EQ(remove_leftover_fresh_files(folder, ".check-", ".json", 600s), 3u);
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{recent.filename().string(), ".check-notes.json",
                                   ".check-" + ended + "-0123456789abcdef.json.bak",
                                   "openclaw.json", ".check-" + ended + "-00000000000000cc.json",
                                   ".check-" + ended + "-00000000000000dd.json"}));
  EXPECT_EQ(test::read_text(outside), "kept");
  EXPECT_EQ(remove_leftover_fresh_files(temp.root / "missing", ".check-", ".json", 600s), 0u);
}

}  // namespace
}  // namespace qm::platform
