// Reading a whole file that others write, within a bound and never waiting.
#include "platform/bounded_read.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/bounded_wait.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Folds the three results into one string for the table: an error, a success without a value for a
// file over the limit, and a success with the bytes. An empty file would give "reads: " and so
// stays distinct from one that is too large.
std::string outcome(const Result<std::optional<std::string>>& read) {
  if (!read) return "fails: " + read.error();
  if (!*read) return "too large";
  return "reads: " + **read;
}

TEST(BoundedRead, only_a_regular_file_within_the_limit_is_read_and_a_link_as_asked) {
  test::TempHome temp;
  // These two sizes sit on either side of the limit of 5 used below: five bytes are still read,
  // six are not.
  auto file = temp.write(temp.root / "file", "12345");
  auto large = temp.write(temp.root / "large", "123456");
  auto fifo = temp.root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(temp.root / "folder");
  fs::create_symlink(file, temp.root / "file.link");
  fs::create_symlink("/dev/zero", temp.root / "zero.link");
  fs::create_symlink(fifo, temp.root / "fifo.link");

  constexpr auto kFollow = LinkAtName::kFollow;
  constexpr auto kRefuse = LinkAtName::kRefuse;
  // ELOOP is what Linux reports when an open that refuses links meets one as the last name.
  const std::string kLoop = "fails: Too many levels of symbolic links (os error 40)";
  struct Case {
    fs::path file;
    LinkAtName links;
    std::string outcome;
  };
  const Case cases[] = {
      {file, kRefuse, "reads: 12345"},
      {large, kFollow, "too large"},
      {temp.root / "missing", kFollow, "fails: No such file or directory (os error 2)"},
      {fifo, kFollow, "fails: 不是普通文件"},
      {"/dev/zero", kFollow, "fails: 不是普通文件"},
      {temp.root / "folder", kFollow, "fails: Is a directory (os error 21)"},
      {temp.root / "file.link", kFollow, "reads: 12345"},
      {temp.root / "zero.link", kFollow, "fails: 不是普通文件"},
      {temp.root / "fifo.link", kFollow, "fails: 不是普通文件"},
      {temp.root / "file.link", kRefuse, kLoop},
      {temp.root / "zero.link", kRefuse, kLoop},
  };
  for (const auto& c : cases) {
    // An ordinary open of a FIFO for reading blocks until a writer comes, and /dev/zero never
    // reaches an end, so a reader that did not check the file type could hang here.
    auto read =
        test::without_waiting_on({fifo}, [&] { return read_file_within(c.file, 5, c.links); });
    EXPECT_EQ(outcome(read), c.outcome) << c.file;
  }
  // This variant turns the missing value into an error that names the limit.
  auto over = read_file_up_to(large, 5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "文件超过 5 字节");
  EXPECT_EQ(read_file_up_to(file, 5), "12345");
}

}  // namespace
}  // namespace qm::platform
