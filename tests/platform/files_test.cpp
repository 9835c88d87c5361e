// Whole-file helpers of the platform layer.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/append_file.h"
#include "platform/file_truncate.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

TEST(Files, write_file_creating_parent_creates_folders_and_reports_a_file_in_the_way) {
  test::TempHome temp;
  auto nested = temp.root / "a" / "b" / "file";
  ASSERT_TRUE(write_file_creating_parent(nested, "x", platform::FileSecrecy::kPlain));
  EXPECT_EQ(test::read_text(nested), "x");

  auto blocker = temp.write(temp.root / "blocker", "");
  auto blocked = write_file_creating_parent(blocker / "file", "x", platform::FileSecrecy::kPlain);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

// A writer holds each FIFO open, so that a reader that waits for one would
// not hang here but take it.
TEST(Files, logs_are_read_written_and_emptied_only_as_regular_files_never_through_a_link) {
  test::TempHome temp;
  const std::string kept = "not yours to read or empty";
  auto outside = temp.write(temp.root / "outside.log", kept);
  auto fifo = temp.root / "held.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink(outside, temp.root / "outside.link");
  std::filesystem::create_symlink("/dev/zero", temp.root / "zero.link");
  std::filesystem::create_directories(temp.root / "folder");

  const std::pair<std::filesystem::path, std::string> refused[] = {
      {temp.root / "outside.link", "Too many levels of symbolic links (os error 40)"},
      {temp.root / "zero.link", "Too many levels of symbolic links (os error 40)"},
      {fifo, "不是普通文件"},
      {"/dev/null", "不是普通文件"},
      {temp.root / "folder", "Is a directory (os error 21)"},
  };
  for (const auto& [path, error] : refused) {
    auto opened = ReadableFile::open(path);
    ASSERT_FALSE(opened.has_value()) << path;
    EXPECT_EQ(opened.error(), error) << path;
    auto emptied = truncate_file(path);
    ASSERT_FALSE(emptied.has_value()) << path;
    EXPECT_EQ(emptied.error(), error) << path;
    // The manager's log and the gateway's are written under the same rules.
    auto appended = append_to_file(path, "line\n");
    ASSERT_FALSE(appended.has_value()) << path;
    EXPECT_EQ(appended.error(), error) << path;
    auto given = AppendFile::open(path);
    ASSERT_FALSE(given.has_value()) << path;
    EXPECT_EQ(given.error(), error) << path;
  }
  // A FIFO no one reads is refused at once, not waited on.
  auto unread = temp.root / "unread.fifo";
  ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
  EXPECT_FALSE(append_to_file(unread, "line\n").has_value());
  EXPECT_FALSE(AppendFile::open(unread).has_value());
  EXPECT_EQ(test::read_text(outside), kept);
  ::close(writer);

  auto opened = ReadableFile::open(outside);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->read_at(0, 100), kept);
  ASSERT_TRUE(truncate_file(outside));
  EXPECT_EQ(std::filesystem::file_size(outside), 0u);
}

}  // namespace
}  // namespace qm::platform
