// Atomic file replacement: modes, failures, and a crash in the middle.
#include <csignal>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

mode_t mode_of(const std::filesystem::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

TEST(AtomicFile, a_secret_file_becomes_private_and_a_plain_file_keeps_its_mode) {
  test::TempHome temp;
  auto secret = temp.root / "secret";
  ASSERT_TRUE(write_file_atomically(secret, "token", FileSecrecy::kSecret));
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(test::read_text(secret), "token");

  // A readable openclaw.json must not stay readable once tokens go into it.
  ::chmod(secret.c_str(), 0644);
  ASSERT_TRUE(write_file_atomically(secret, "key", FileSecrecy::kSecret));
  EXPECT_EQ(mode_of(secret), 0600u);

  auto shared = temp.write(temp.root / "shared", "old");
  ::chmod(shared.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(shared, "new", FileSecrecy::kPlain));
  EXPECT_EQ(mode_of(shared), 0640u);
  EXPECT_EQ(test::read_text(shared), "new");
  EXPECT_EQ(entries_in(temp.root), 2u + 1u);  // home, secret, shared: no temporary file left
}

TEST(AtomicFile, folders_made_for_a_secret_file_are_the_users_alone) {
  test::TempHome temp;
  auto state = temp.root / "state";
  ASSERT_TRUE(write_file_creating_parent(state / "sub" / "env", "k", FileSecrecy::kSecret));
  EXPECT_EQ(mode_of(state), 0700u);
  EXPECT_EQ(mode_of(state / "sub"), 0700u);
}

TEST(AtomicFile, a_link_stays_a_link_and_its_target_is_replaced) {
  test::TempHome temp;
  auto real = temp.write(temp.root / "real.json", "old");
  auto link = temp.root / "link.json";
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(write_file_atomically_through_link(link, "new", FileSecrecy::kPlain));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::read_text(real), "new");
}

// A name only the manager writes, or one in a folder someone else writes: the
// new file takes the name itself, whatever a link there pointed at, and only
// a file or a link is replaced.
TEST(AtomicFile, replacing_a_name_replaces_a_link_and_refuses_what_is_no_file) {
  test::TempHome temp;
  auto real = temp.write(temp.root / "real.md", "old");
  ::chmod(real.c_str(), 0640);
  auto link = temp.root / "link.md";
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(write_file_atomically(link, "new", FileSecrecy::kPlain));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::read_text(link), "new");
  EXPECT_EQ(test::read_text(real), "old");
  EXPECT_EQ(mode_of(link), 0666u & ~current_umask());  // not the mode of the link's target

  ASSERT_TRUE(write_file_atomically(real, "newer", FileSecrecy::kPlain));
  EXPECT_EQ(test::read_text(real), "newer");
  EXPECT_EQ(mode_of(real), 0640u);

  auto secret = temp.root / "secret.json";
  std::filesystem::create_symlink(real, secret);
  ASSERT_TRUE(write_file_atomically(secret, "key", FileSecrecy::kSecret));
  EXPECT_FALSE(std::filesystem::is_symlink(secret));
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(test::read_text(real), "newer");

  auto fifo = temp.root / "fifo.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(temp.root / "folder.md");
  const std::pair<std::filesystem::path, std::string> refused[] = {
      {fifo, "不是普通文件"}, {temp.root / "folder.md", "Is a directory (os error 21)"}};
  for (const auto& [path, error] : refused) {
    auto written = write_file_atomically(path, "x", FileSecrecy::kPlain);
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error(), error) << path;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(entries_in(temp.root),
            6u);  // home, real, link, secret, fifo, folder: no temporary file
}

TEST(AtomicFile, a_missing_folder_fails_with_the_system_error) {
  test::TempHome temp;
  auto written = write_file_atomically(temp.root / "none" / "file", "x", FileSecrecy::kPlain);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

// The process is killed while writing: the target holds the old bytes or the
// new ones, never a part.
TEST(AtomicFileDeathTest, a_kill_during_the_write_leaves_the_old_file_whole) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share these temporary paths
  for (auto stage : {AtomicWriteStage::kHalfWritten, AtomicWriteStage::kBeforeRename}) {
    test::TempHome temp;
    auto file = temp.write(temp.root / "openclaw.json", R"({"old":true})");
    EXPECT_EXIT(
        {
          set_atomic_write_probe_for_tests([stage](AtomicWriteStage at, const auto&) {
            if (at == stage) std::raise(SIGKILL);
          });
          (void)write_file_atomically(file, R"({"new":true,"padding":"xxxxxxxxxxxxxxxx"})",
                                      FileSecrecy::kSecret);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(test::read_text(file), R"({"old":true})");
    EXPECT_EQ(entries_in(temp.root), 3u);  // home, the file, and the dead writer's temporary file

    // A young copy may be another live writer's and stays; once stale, the
    // next write in the folder takes it away.
    ASSERT_TRUE(write_file_atomically(temp.root / "other.json", "{}", FileSecrecy::kSecret));
    EXPECT_EQ(entries_in(temp.root), 4u);
    for (const auto& entry : std::filesystem::directory_iterator(temp.root)) {
      if (entry.path().filename().string().find(".tmp-") == std::string::npos) continue;
      std::filesystem::last_write_time(
          entry.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ASSERT_TRUE(write_file_atomically(temp.root / "other.json", "{}", FileSecrecy::kSecret));
    EXPECT_EQ(entries_in(temp.root), 3u);  // home, the file, other.json
  }
}

}  // namespace
}  // namespace qm::platform
