/*
 * Runs remove_dir_via_trash on real trees built under a temporary home and checks both its answer
 * and what is left on disk. Files placed outside the target act as witnesses: if a removal had
 * followed a link, their text would be gone. Refused paths must leave the home as it was. The last
 * case swaps in a device probe shared with the removal code, so it has to be put back before the
 * test can return.
 */
#include "commands/packages/trash_removal.h"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "platform/folder_removal.h"

namespace qm::commands::packages {
namespace {

namespace fs = std::filesystem;

using TrashRemoval = installer::InstallerTest;

TEST_F(TrashRemoval, a_missing_folder_is_removed_without_making_the_trash) {
  EXPECT_TRUE(remove_dir_via_trash(home() / "openclaw").has_value());
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(TrashRemoval, a_folder_goes_through_the_trash_and_links_inside_are_not_followed) {
  auto keep = temp_home().write(temp() / "elsewhere" / "keep.txt", "keep me");
  auto folder = home() / "openclaw" / ".runtime";
  temp_home().write(folder / "node" / "bin" / "node", "node");
  fs::create_directory_symlink(keep.parent_path(), folder / "linked-folder");
  fs::create_symlink(keep, folder / "node" / "linked-file");

  // The added empty part gives the path a trailing slash and an empty file name, so the trash name
  // cannot simply be taken from filename().
  ASSERT_TRUE(remove_dir_via_trash(folder / "").has_value());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(trash()));
  EXPECT_TRUE(fs::is_empty(trash()));
  EXPECT_EQ(test::read_text(keep), "keep me");
  EXPECT_TRUE(fs::exists(home() / "openclaw"));
}

TEST_F(TrashRemoval, a_file_or_a_link_is_removed_itself_after_the_attempts) {
  auto keep = temp_home().write(temp() / "elsewhere" / "keep.txt", "keep me");
  auto file = temp_home().write(home() / "openclaw" / "openclaw.mjs", "entry");
  auto link = home() / "openclaw" / "runtime-link";
  fs::create_directory_symlink(keep.parent_path(), link);
  for (const auto& path : {file, link}) {
    ASSERT_TRUE(remove_dir_via_trash(path).has_value()) << path;
    // symlink_status looks at the link itself. A plain exists would follow it and report a
    // dangling link as already gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  }
  EXPECT_EQ(test::read_text(keep), "keep me");
}

TEST_F(TrashRemoval, the_root_the_home_folder_its_ancestors_and_relative_paths_are_refused) {
  temp_home().write(home() / "notes.txt", "mine");
  // Gives the home folder a second spelling through a link, which a comparison of path texts alone
  // would miss.
  fs::create_directory_symlink(home().parent_path(), temp() / "up");
  const std::vector<std::pair<fs::path, std::string>> cases{
      {"/", "拒绝删除根目录或用户主目录: "},
      {home(), "拒绝删除根目录或用户主目录: "},
      {home() / "", "拒绝删除根目录或用户主目录: "},
      {home() / "openclaw" / "..", "拒绝删除根目录或用户主目录: "},
      {home().parent_path(), "拒绝删除根目录或用户主目录: "},
      {temp() / "up" / home().filename(), "拒绝删除根目录或用户主目录: "},
      {"openclaw", "拒绝删除相对路径: "},
      {"./", "拒绝删除相对路径: "},
  };
  for (const auto& [path, error] : cases) {
    auto removed = remove_dir_via_trash(path);
    ASSERT_FALSE(removed.has_value()) << path;
    EXPECT_TRUE(removed.error().starts_with(error)) << removed.error();
  }
  EXPECT_EQ(test::read_text(home() / "notes.txt"), "mine");
}

// A mount point cannot be renamed into the trash, and a removal in place
// would start on the mounted file system itself: it is left whole, named.
TEST_F(TrashRemoval, a_mount_point_that_stays_where_it_is_is_left_whole) {
  // A name the trash cannot take with its stamp added keeps the folder in
  // place, as a mount point's "busy" does.
  auto mount = home() / "openclaw" / std::string(250, 'm');
  // A name of 250 bytes still fits the usual limit of 255, so the folder can be made here, but a
  // stamp of more than five bytes no longer fits.
  temp_home().write(mount / "notes.txt", "mine");
  temp_home().write(mount / "deep" / "file.txt", "deep");
  // Raising the number for this one folder makes it look like a different file system from its
  // parent.
  platform::set_removal_device_probe_for_tests([&](const fs::path& folder, std::uint64_t& device) {
    if (folder == mount) ++device;
  });
  auto removed = remove_dir_via_trash(mount);
  // Reset before the ASSERT, which returns on failure and would leave a probe holding a reference
  // to the dead local mount.
  platform::set_removal_device_probe_for_tests({});
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), std::string(platform::kMountsKeptText) + mount.string());
  EXPECT_EQ(test::read_text(mount / "notes.txt"), "mine");
  EXPECT_EQ(test::read_text(mount / "deep" / "file.txt"), "deep");
}

}  // namespace
}  // namespace qm::commands::packages
