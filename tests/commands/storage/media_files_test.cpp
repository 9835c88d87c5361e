// The media files: the list (order, names, kinds, links left out) and the
// deletion of picked files, which never leaves the media folder.
#include <chrono>

#include <gtest/gtest.h>

#include "commands/storage/media_files.h"
#include "support/temp_home.h"

namespace qm::commands::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Works on a media folder inside a temporary home and wraps the overview call so that the tests
// can compare plain lists.
class MediaFiles : public ::testing::Test {
 protected:
  // Only the path is worked out; the folder appears with the first file, which lets a test start
  // without one.
  void SetUp() override { media = temp.state / "media"; }

  // Writes a file of the given size below the media folder. Size and time are the two things the
  // listing sorts by before the path.
  fs::path file(const fs::path& relative, std::size_t bytes,
                std::optional<std::chrono::system_clock::time_point> modified = std::nullopt) {
    auto path = temp.write(media / relative, std::string(bytes, 'x'));
    // last_write_time takes the file clock, whose epoch may differ from the system clock's, hence
    // the conversion.
    if (modified) fs::last_write_time(path, std::chrono::file_clock::from_sys(*modified));
    return path;
  }

  StorageMediaOverview overview() {
    auto answer = get_storage_media_overview();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(answer) << answer.error();
    // After a failure an empty overview is returned, so the caller never reads the value of an
    // error.
    return answer ? *answer : StorageMediaOverview{};
  }

  std::vector<std::string> listed() {
    std::vector<std::string> paths;
    // Binding to the member keeps the temporary overview alive for the whole loop. Calling a
    // function on it here instead would not, before C++23.
    for (const auto& entry : overview().files) paths.push_back(entry.relative_path);
    return paths;
  }

  test::TempHome temp;
  fs::path media;
};

TEST_F(MediaFiles, no_media_folder_lists_nothing) {
  // A missing folder is an empty answer, not an error, and the path is still reported.
  auto answer = overview();
  EXPECT_EQ(answer.root_path, media.string());
  EXPECT_EQ(answer.file_count, 0u);
  EXPECT_EQ(answer.total_size_bytes, 0u);
  EXPECT_TRUE(answer.files.empty());
}

TEST_F(MediaFiles, files_come_largest_then_newest_then_by_path) {
  auto now = std::chrono::system_clock::now();
  file("yesterday.png", 10, now - 24h);
  file("today.png", 10, now);
  // Before 1970: no time, so after the timed files of its size.
  auto before_epoch = std::chrono::system_clock::time_point(-10s);
  // Written before its "a" twin, so the expected order cannot come from the order of creation.
  file("b-untimed.png", 10, before_epoch);
  file("a-untimed.png", 10, before_epoch);
  // The newest file of all still comes last and the oldest one, huge.bin, comes first, because
  // size is compared before time.
  file("tiny.png", 1, now + 1h);
  file("big/huge.bin", 100, now - 1000h);

  EXPECT_EQ(listed(), (std::vector<std::string>{"big/huge.bin", "today.png", "yesterday.png",
                                                "a-untimed.png", "b-untimed.png", "tiny.png"}));
  auto answer = overview();
  EXPECT_EQ(answer.file_count, 6u);
  // 100 for huge.bin, four files of 10 and one of 1 make 141.
  EXPECT_EQ(answer.total_size_bytes, 141u);
  // Index 3 is a-untimed.png, the first file without a time.
  EXPECT_FALSE(answer.files[3].modified_ms);
  EXPECT_TRUE(answer.files[1].modified_ms);
}

TEST_F(MediaFiles, entries_name_their_folder_extension_and_kind) {
  file("IMG.JPG", 4);
  file("photos/2025/cat.png", 3);
  auto answer = overview();
  ASSERT_EQ(answer.files.size(), 2u);
  // IMG.JPG has 4 bytes and cat.png 3, so the order of the two is fixed by size.
  const auto& root_file = answer.files[0];
  EXPECT_EQ(root_file.id, "IMG.JPG");
  EXPECT_EQ(root_file.name, "IMG.JPG");
  // A file directly in the media folder gets this label in place of an empty directory.
  EXPECT_EQ(root_file.directory, "根目录");
  // The extension is put in lower case while id and name keep their spelling.
  EXPECT_EQ(root_file.extension, "jpg");
  EXPECT_EQ(root_file.category, "图片");
  const auto& nested = answer.files[1];
  EXPECT_EQ(nested.id, "photos/2025/cat.png");
  EXPECT_EQ(nested.relative_path, "photos/2025/cat.png");
  EXPECT_EQ(nested.name, "cat.png");
  EXPECT_EQ(nested.directory, "photos/2025");
  EXPECT_EQ(nested.size_bytes, 3u);

  // OrderedJson keeps the keys in the order they were written; plain Json would sort them and hide
  // a change.
  auto keys = OrderedJson::parse(answer_text(nested));
  std::vector<std::string> names;
  for (const auto& item : keys.items()) names.push_back(item.key());
  EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "relativePath", "directory", "category",
                                             "extension", "sizeBytes", "modifiedMs"}));
}

TEST(MediaKinds, extensions_and_categories) {
  struct Case {
    std::string name, extension, category;
  };
  // Only the part after the last dot counts, so archive.tar.gz gives gz. A leading dot, a final
  // dot or bytes that are not UTF-8 give no extension. An unknown extension is still returned, but
  // falls into the catch-all category.
  const Case cases[] = {
      {"IMG.JPG", "jpg", "图片"},       {"archive.tar.gz", "gz", "压缩包"},
      {"README", "", "其他"},           {".env", "", "其他"},
      {"clip.MoV", "mov", "视频"},      {"voice.opus", "opus", "音频"},
      {"data.json", "json", "文档"},    {"odd.", "", "其他"},
      {"x.unknown", "unknown", "其他"}, {"bad.\xff", "", "其他"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_extension(c.name), c.extension) << c.name;
    EXPECT_EQ(media_category(media_extension(c.name)), c.category) << c.name;
  }
}

TEST_F(MediaFiles, links_are_neither_listed_nor_followed) {
  auto outside = temp.write(temp.root / "outside" / "secret.png", "secret");
  file("real.png", 2);
  // Two kinds of link are set up: one to a single file, and one to a folder that holds the same
  // file.
  fs::create_symlink(outside, media / "link.png");
  fs::create_directory_symlink(outside.parent_path(), media / "elsewhere");
  EXPECT_EQ(listed(), (std::vector<std::string>{"real.png"}));

  // The link itself is skipped, the file it names stays.
  auto through_link = delete_storage_media_files({"link.png"});
  ASSERT_TRUE(through_link) << through_link.error();
  // Skipping is not an error; it only leaves the count at 0.
  EXPECT_EQ(*through_link, "已删除 0 个媒体文件");
  // A path running through a link to a folder elsewhere is refused.
  auto through_folder = delete_storage_media_files({"elsewhere/secret.png"});
  ASSERT_FALSE(through_folder);
  EXPECT_EQ(through_folder.error(), "媒体文件路径非法: elsewhere/secret.png");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(media / "link.png"));
}

TEST_F(MediaFiles, a_link_to_a_folder_inside_the_media_folder_may_be_gone_through) {
  file("photos/cat.png", 2);
  // The link leads to a folder that is still inside the media folder, which is the difference from
  // the refused "elsewhere" path.
  fs::create_directory_symlink(media / "photos", media / "alias");
  auto deleted = delete_storage_media_files({"alias/cat.png"});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, "已删除 1 个媒体文件");
  // The file is looked for under its real path, to show that the deletion went through the link.
  EXPECT_FALSE(fs::exists(media / "photos" / "cat.png"));
}

TEST_F(MediaFiles, a_parent_step_fails_after_the_files_before_it_are_deleted) {
  file("a.png", 1);
  auto above = temp.write(temp.state / "x.png", "keep");
  // Paths are handled one after the other without a check of the whole list first, so an error
  // does not mean that nothing was deleted.
  auto deleted = delete_storage_media_files({"a.png", "../x.png"});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "媒体文件路径非法: ../x.png");
  EXPECT_FALSE(fs::exists(media / "a.png"));
  EXPECT_TRUE(fs::exists(above));
}

TEST_F(MediaFiles, either_separator_names_the_same_file_and_missing_ones_are_not_counted) {
  file("photos/cat.png", 1);
  file("photos/dog.png", 1);
  fs::create_directories(media / "folder");
  // The first path deletes the cat, the second finds it gone, the third is trimmed and deletes the
  // dog; gone.png does not exist and a folder is not a file. That makes 2.
  auto deleted = delete_storage_media_files(
      {"photos\\cat.png", "photos/cat.png", " photos/dog.png ", "gone.png", "folder"});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, "已删除 2 个媒体文件");
  EXPECT_TRUE(fs::is_directory(media / "folder"));
}

TEST_F(MediaFiles, paths_that_are_not_plain_names_are_refused) {
  file("a.png", 1);
  // No selection at all and a selected path that is blank have different messages.
  EXPECT_EQ(delete_storage_media_files({}).error(), "请先选择要删除的媒体文件");
  EXPECT_EQ(delete_storage_media_files({" \t"}).error(), "媒体文件路径不能为空");
  // The length 6 is needed because a plain literal would end at the zero byte and leave just "a".
  for (std::string given : {std::string("a\0.png", 6), std::string("/a.png"),
                            std::string("a//b.png"), std::string("./a.png"), std::string("photos/"),
                            std::string("C:/a.png"), std::string("c:a.png"), std::string("..")}) {
    auto deleted = delete_storage_media_files({given});
    ASSERT_FALSE(deleted) << given;
    EXPECT_EQ(deleted.error(), "媒体文件路径非法: " + given);
  }
  // "./a.png" would name this very file, yet the refusal keeps it.
  EXPECT_TRUE(fs::exists(media / "a.png"));
}

}  // namespace
}  // namespace qm::commands::storage
