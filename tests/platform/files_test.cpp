// Whole-file helpers of the platform layer.
#include "platform/files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qm::platform
