// Listing, copying, moving and creating folders, and removing trees.
#include "platform/file_tree.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/folder_removal.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// What a copy left at a path: nothing, a link, a folder or a file's text.
std::string found_at(const fs::path& path) {
  auto own = fs::symlink_status(path);
  if (!fs::exists(own)) return "nothing";
  if (fs::is_symlink(own)) return "link";
  if (fs::is_directory(own)) return "folder";
  return "file " + test::read_text(path);
}

class FileTree : public ::testing::Test {
 protected:
  // source/ with a file, an empty folder, a nested file and every kind of
  // link, and a file and a folder outside it that the links lead to.
  void SetUp() override {
    temp_.write(outside() / "secret.txt", "outside");
    temp_.write(source() / "plain.txt", "plain");
    temp_.write(source() / "nested" / "deep.txt", "deep");
    fs::create_directories(source() / "empty");
    fs::create_directory_symlink(outside(), source() / "nested" / "folder-link");
    fs::create_symlink(outside() / "secret.txt", source() / "file-link");
    fs::create_symlink(temp_.root / "gone", source() / "dangling-link");
  }

  fs::path source() const { return temp_.root / "source"; }
  fs::path outside() const { return temp_.root / "outside"; }
  fs::path target() const { return temp_.root / "target"; }

  test::TempHome temp_;
};

TEST_F(FileTree, a_copy_never_enters_a_folder_link_and_takes_a_file_link_as_the_caller_says) {
  struct Case {
    FileLinks links;
    const char* file_link;
    int files_copied;
  };
  for (auto [links, file_link, files_copied] : {Case{FileLinks::kCopyTheFile, "file outside", 3},
                                                Case{FileLinks::kLeaveOut, "nothing", 2}}) {
    fs::remove_all(target());
    int copied = 0;
    ASSERT_TRUE(
        copy_tree(source(), target(), {.file_links = links, .on_file_copied = [&] { ++copied; }}));
    EXPECT_EQ(found_at(target() / "file-link"), file_link);
    EXPECT_EQ(copied, files_copied);
    EXPECT_EQ(found_at(target() / "plain.txt"), "file plain");
    EXPECT_EQ(found_at(target() / "nested" / "deep.txt"), "file deep");
    EXPECT_EQ(found_at(target() / "empty"), "folder");
    EXPECT_EQ(found_at(target() / "nested" / "folder-link"), "nothing");
    EXPECT_EQ(found_at(target() / "dangling-link"), "nothing");
    // The link's target is read, never written.
    EXPECT_EQ(test::read_text(outside() / "secret.txt"), "outside");
  }
}

TEST_F(FileTree, a_source_that_is_left_out_copies_nothing_and_succeeds) {
  for (const auto& left_out :
       {temp_.root / "none", source() / "nested" / "folder-link", source() / "dangling-link"}) {
    EXPECT_TRUE(copy_tree(left_out, target())) << left_out;
    EXPECT_EQ(found_at(target()), "nothing") << left_out;
  }
  // Asked for, a source that is a link to a folder is copied as that folder.
  ASSERT_TRUE(
      copy_tree(source() / "nested" / "folder-link", target(), {.follow_source_link = true}));
  EXPECT_EQ(found_at(target() / "secret.txt"), "file outside");
  fs::remove_all(target());
  // A file given as the source is copied as a file, its folders made.
  ASSERT_TRUE(copy_tree(source() / "file-link", target() / "a" / "copy",
                        {.file_links = FileLinks::kCopyTheFile}));
  EXPECT_EQ(found_at(target() / "a" / "copy"), "file outside");
}

TEST_F(FileTree, a_copy_over_an_existing_tree_replaces_files_and_keeps_the_rest) {
  temp_.write(target() / "plain.txt", "old");
  temp_.write(target() / "mine.txt", "mine");
  ASSERT_TRUE(copy_tree(source(), target()));
  EXPECT_EQ(found_at(target() / "plain.txt"), "file plain");
  EXPECT_EQ(found_at(target() / "mine.txt"), "file mine");
}

// A copy is made by the user the manager runs as: a set-user-ID file of
// someone else's would become a program that runs with that user's rights.
TEST_F(FileTree, a_copy_keeps_the_permission_bits_but_never_the_set_id_or_sticky_bits) {
  auto mode_of = [](const fs::path& file) {
    return fmt::format("{:04o}", static_cast<unsigned>(fs::status(file).permissions()));
  };
  const std::vector<std::pair<mode_t, std::string>> cases{
      {04755, "0755"}, {02750, "0750"}, {01644, "0644"}, {07777, "0777"}, {0600, "0600"}};
  for (const auto& [source_mode, copied_mode] : cases) {
    auto file = temp_.write(source() / "modes" / "run.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(file.c_str(), source_mode), 0);
    ASSERT_EQ(mode_of(file), fmt::format("{:04o}", source_mode));
    // Into a fresh tree, and over the copy already there.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(copy_tree(source() / "modes", target()));
      EXPECT_EQ(mode_of(target() / "run.sh"), copied_mode) << "round " << round;
      EXPECT_EQ(test::read_text(target() / "run.sh"), "#!/bin/sh\n");
    }
    // A file given as the source, too.
    ASSERT_TRUE(copy_tree(file, temp_.root / "single" / "run.sh"));
    EXPECT_EQ(mode_of(temp_.root / "single" / "run.sh"), copied_mode);
    fs::remove_all(target());
    fs::remove_all(temp_.root / "single");
  }
}

// A link where a copied file goes may lead anywhere: it is refused, and what
// it leads to keeps its text.
TEST_F(FileTree, a_copy_never_writes_through_a_link_in_the_target) {
  fs::create_directories(target());
  fs::create_symlink(outside() / "secret.txt", target() / "plain.txt");
  auto copied = copy_tree(source(), target());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(test::read_text(outside() / "secret.txt"), "outside");
}

TEST_F(FileTree, a_failed_copy_answers_the_system_text_or_the_callers_words_for_the_step) {
  // A file where the copy needs the folder "nested".
  temp_.write(target() / "nested", "in the way");
  auto failed = copy_tree(source(), target());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");

  auto worded =
      copy_tree(source(), target(), {.word_failure = [](TreeCopyStep step, auto text) {
                  return (step == TreeCopyStep::kCreateFolder ? "folder: " : "other: ") + text;
                }});
  ASSERT_FALSE(worded);
  EXPECT_EQ(worded.error(), "folder: Not a directory (os error 20)");
}

TEST_F(FileTree, an_unreadable_folder_fails_the_copy_with_the_system_text) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::permissions(source() / "nested", fs::perms::owner_write | fs::perms::owner_exec);
  auto copied =
      copy_tree(source(), target(), {.word_failure = [](TreeCopyStep step, auto text) {
                  return (step == TreeCopyStep::kListFolder ? "list: " : "other: ") + text;
                }});
  auto listed = list_folder(source() / "nested");
  fs::permissions(source() / "nested", fs::perms::owner_all);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "list: Permission denied (os error 13)");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Permission denied (os error 13)");
}

TEST_F(FileTree, a_listing_names_every_entry_links_included_or_fails_whole) {
  auto listed = list_folder(source());
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& entry : *listed) names.push_back(entry.filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"dangling-link", "empty", "file-link", "nested",
                                             "plain.txt"}));

  auto missing = list_folder(temp_.root / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto file = list_folder(source() / "plain.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a directory (os error 20)");
}

TEST_F(FileTree, created_folders_include_their_parents_and_a_file_in_the_way_fails) {
  ASSERT_TRUE(create_folders(temp_.root / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(temp_.root / "a" / "b" / "c"));
  EXPECT_TRUE(create_folders(temp_.root / "a" / "b"));
  EXPECT_TRUE(create_folders(source() / "nested" / "folder-link"));

  auto blocked = create_folders(source() / "plain.txt" / "below");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

TEST_F(FileTree, a_move_takes_a_link_as_a_link_and_only_the_plain_move_replaces) {
  ASSERT_TRUE(move_entry(source() / "nested" / "folder-link", temp_.root / "moved-link"));
  EXPECT_EQ(found_at(temp_.root / "moved-link"), "link");
  EXPECT_EQ(found_at(outside() / "secret.txt"), "file outside");

  temp_.write(temp_.root / "taken", "taken");
  auto refused = move_entry_without_replacing(source() / "plain.txt", temp_.root / "taken");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists (os error 17)");
  EXPECT_EQ(found_at(temp_.root / "taken"), "file taken");
  ASSERT_TRUE(move_entry(source() / "plain.txt", temp_.root / "taken"));
  EXPECT_EQ(found_at(temp_.root / "taken"), "file plain");

  auto missing = move_entry(temp_.root / "none", temp_.root / "elsewhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(FileTree, a_removed_tree_takes_its_links_but_never_what_they_lead_to) {
  EXPECT_TRUE(remove_tree(temp_.root / "none"));
  EXPECT_TRUE(remove_tree(temp_.root / "none" / "below"));
  ASSERT_TRUE(remove_tree(source()));
  EXPECT_EQ(found_at(source()), "nothing");
  EXPECT_EQ(found_at(outside() / "secret.txt"), "file outside");

  fs::create_directory_symlink(outside(), temp_.root / "link");
  ASSERT_TRUE(remove_tree(temp_.root / "link"));
  EXPECT_EQ(found_at(temp_.root / "link"), "nothing");
  EXPECT_EQ(found_at(outside() / "secret.txt"), "file outside");
}

TEST_F(FileTree, a_tree_in_a_locked_folder_fails_removal_with_the_system_text) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes from every folder";
  fs::permissions(source() / "nested", fs::perms::owner_read | fs::perms::owner_exec);
  auto removed = remove_tree(source());
  fs::permissions(source() / "nested", fs::perms::owner_all);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Permission denied (os error 13)");
  EXPECT_EQ(found_at(source() / "nested" / "deep.txt"), "file deep");
}

// A folder on another device stands for a mount point; every way of removing
// a tree leaves it whole, removes everything else and names it.
TEST_F(FileTree, a_removal_never_enters_another_file_system_and_names_the_mount_it_left) {
  set_removal_device_probe_for_tests([](const fs::path& folder, std::uint64_t& device) {
    if (folder.filename() == "mount") device += 1;
  });
  using Remove = Status (*)(const fs::path&);
  for (Remove remove :
       {Remove{remove_tree}, Remove{remove_entry_tree}, Remove{remove_folder_tree}}) {
    temp_.write(source() / "workspace" / "mount" / "disk.txt", "disk");
    temp_.write(source() / "workspace" / "notes.txt", "notes");
    auto removed = remove(source());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(),
              std::string(kMountsKeptText) + (source() / "workspace" / "mount").string());
    EXPECT_EQ(found_at(source() / "workspace" / "mount" / "disk.txt"), "file disk");
    EXPECT_EQ(found_at(source() / "workspace" / "notes.txt"), "nothing");
    EXPECT_EQ(found_at(source() / "plain.txt"), "nothing");
    EXPECT_EQ(found_at(outside() / "secret.txt"), "file outside");
  }
  // Where the removal starts is its own file system, a mount point included.
  ASSERT_TRUE(remove_tree(source() / "workspace" / "mount"));
  set_removal_device_probe_for_tests({});
  EXPECT_EQ(found_at(source() / "workspace" / "mount"), "nothing");
}

TEST_F(FileTree, a_bind_mount_inside_a_removed_tree_is_left_whole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  auto mount_point = source() / "workspace" / "mnt";
  fs::create_directories(mount_point);
  if (::mount(outside().c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no mounts here";
  auto removed = remove_tree(source());
  auto kept = found_at(mount_point / "secret.txt");
  ::umount2(mount_point.c_str(), MNT_DETACH);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), std::string(kMountsKeptText) + mount_point.string());
  EXPECT_EQ(kept, "file outside");
  EXPECT_EQ(found_at(outside() / "secret.txt"), "file outside");
  EXPECT_EQ(found_at(source() / "plain.txt"), "nothing");
}

}  // namespace
}  // namespace qm::platform
