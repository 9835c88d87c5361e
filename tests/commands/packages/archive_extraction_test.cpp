#include "commands/packages/archive_extraction.h"

#include <sys/stat.h>

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "commands/packages/package_timings.h"
#include "commands/packages/staging.h"
#include "platform/disk_space.h"
#include "support/zip_fixture.h"

namespace qm::commands::packages {
namespace {

namespace fs = std::filesystem;
using test::ZipFixtureEntry;

constexpr ProgressStep kStep{"node-extract", "解压 Node Runtime"};

class ArchiveExtraction : public installer::InstallerTest {
 protected:
  ArchiveExtraction() { fs::create_directories(staging()); }

  fs::path staging() const { return temp() / "staging"; }
  fs::path extraction() const { return staging() / "extract"; }

  ComponentDownload zip(const std::string& component, const std::vector<ZipFixtureEntry>& entries,
                        const std::string& name = "linux-x64-node.zip") {
    return {test::write_zip(temp() / "cache" / name, entries), component};
  }

  // What the staging folder holds besides the extraction.
  std::vector<std::string> staging_leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(staging()))
      if (entry.path() != extraction()) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(ArchiveExtraction,
       payloads_at_the_top_or_one_folder_down_are_found_and_node_stays_executable) {
  auto node =
      zip("node", {
                      {.name = "bin/", .directory = true},
                      {.name = "bin/node", .data = "#!/bin/sh\n", .unix_mode = S_IFREG | 0755},
                      {.name = "lib\\node_modules\\npm.txt", .data = "npm"},
                      {.name = "README.md", .data = "readme", .unix_mode = S_IFREG | 0600},
                  });
  auto payload = extract_archive(node, staging(), kStep);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ(*payload, extraction());
  auto mode = fs::status(extraction() / "bin" / "node").permissions();
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(extraction() / "README.md").permissions() & fs::perms::group_read,
            fs::perms::none);
  EXPECT_EQ(test::read_text(extraction() / "lib" / "node_modules" / "npm.txt"), "npm");
  EXPECT_EQ(progress_of("node-extract"), (std::vector<int>{0, 25, 50, 75, 100, 100}));

  auto openclaw = zip("openclaw",
                      {
                          {.name = "openclaw-2026.5.1/openclaw.mjs", .data = "// entry"},
                          {.name = "openclaw-2026.5.1/dist/index.js", .data = "x"},
                          {.name = "openclaw-2026.5.1/node_modules/", .directory = true},
                      },
                      "linux-x64-openclaw.zip");
  payload = extract_archive(openclaw, staging(), std::nullopt);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ(*payload, extraction() / "openclaw-2026.5.1");
  EXPECT_FALSE(fs::exists(extraction() / "bin"));  // the earlier extraction was replaced
  EXPECT_TRUE(staging_leftovers().empty());
}

TEST_F(ArchiveExtraction, an_entry_leaving_the_folder_fails_the_whole_archive_and_writes_nothing) {
  temp_home().write(extraction() / "old.txt", "earlier extraction");
  for (std::string name : {"../evil.txt", "\\evil.txt", "C:evil.txt", "/tmp/evil.txt",
                           "a/../../evil.txt", "a\\..\\..\\evil.txt"}) {
    auto archive =
        zip("node", {{.name = "bin/node", .data = "node"}, {.name = name, .data = "evil"}});
    auto payload = extract_archive(archive, staging(), kStep);
    ASSERT_FALSE(payload.has_value()) << name;
    EXPECT_EQ(payload.error(), "zip 资源包含非法路径") << name;
    EXPECT_TRUE(staging_leftovers().empty()) << name;
    EXPECT_EQ(test::read_text(extraction() / "old.txt"), "earlier extraction");
    EXPECT_FALSE(fs::exists(staging() / "evil.txt"));
    EXPECT_FALSE(fs::exists(temp() / "evil.txt"));
  }
}

// A small archive of zeros may unpack to gigabytes: refused before its
// first byte lands, so the temporary folder never fills.
TEST_F(ArchiveExtraction, an_archive_larger_than_the_limit_or_the_free_room_writes_nothing) {
  temp_home().write(extraction() / "old.txt", "earlier extraction");
  auto archive = zip("node", {{.name = "bin/node", .data = std::string(600, 'n')},
                              {.name = "lib/data", .data = std::string(600, 'd')}});
  struct Case {
    std::uint64_t limit;
    std::optional<std::uint64_t> room;
    std::string error;
  };
  const std::vector<Case> cases{
      {1000, std::nullopt, "资源包解压后超过上限 1000 字节: " + archive.archive_path.string()},
      {4096, 1100,
       "临时目录空间不足: 解压需要 1.2 KiB，" + staging().string() + " 的可用空间仅 1.1 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto timings = package_timings();
    timings.unpacked_archive_bytes = c.limit;
    set_package_timings(timings);
    platform::set_available_space_probe_for_tests(
        [&](const fs::path&) -> std::optional<std::uint64_t> { return c.room; });
    auto payload = extract_archive(archive, staging(), kStep);
    platform::set_available_space_probe_for_tests({});
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error(), c.error);
    EXPECT_TRUE(staging_leftovers().empty());
    EXPECT_EQ(test::read_text(extraction() / "old.txt"), "earlier extraction");
  }
  // Exactly at the limit and the room it still unpacks.
  platform::set_available_space_probe_for_tests(
      [](const fs::path&) -> std::optional<std::uint64_t> { return 1200; });
  auto timings = package_timings();
  timings.unpacked_archive_bytes = 1200;
  set_package_timings(timings);
  auto payload = extract_archive(archive, staging(), kStep);
  platform::set_available_space_probe_for_tests({});
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ(test::read_text(extraction() / "lib" / "data"), std::string(600, 'd'));
}

TEST_F(ArchiveExtraction, a_link_entry_becomes_a_plain_file_and_a_bad_checksum_fails_the_write) {
  auto linked =
      zip("node", {{.name = "bin/node", .data = "/etc/passwd", .unix_mode = S_IFLNK | 0777}});
  ASSERT_TRUE(extract_archive(linked, staging(), std::nullopt).has_value());
  EXPECT_FALSE(fs::is_symlink(extraction() / "bin" / "node"));
  EXPECT_EQ(test::read_text(extraction() / "bin" / "node"), "/etc/passwd");

  auto damaged = zip("node", {{.name = "bin/node", .data = "the original bytes"}});
  test::patch_file(damaged.archive_path, "the original bytes", "the damaged  bytes");
  auto payload = extract_archive(damaged, staging(), std::nullopt);
  ASSERT_FALSE(payload.has_value());
  EXPECT_TRUE(payload.error().starts_with("写入解压文件失败: ")) << payload.error();
  EXPECT_NE(payload.error().find("CRC"), std::string::npos) << payload.error();
  EXPECT_EQ(test::read_text(extraction() / "bin" / "node"), "/etc/passwd");
}

TEST_F(ArchiveExtraction, a_payload_deeper_than_one_folder_or_incomplete_is_not_found) {
  const std::vector<std::pair<std::string, std::vector<ZipFixtureEntry>>> cases{
      {"node", {{.name = "a/b/bin/node", .data = "node"}}},
      {"openclaw",
       {{.name = "pkg/openclaw.mjs", .data = "x"}, {.name = "pkg/dist/i.js", .data = "x"}}},
      {"node", {}},
  };
  for (const auto& [component, entries] : cases) {
    auto archive = zip(component, entries);
    auto payload = extract_archive(archive, staging(), kStep);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error(), fmt::format("解压 {} 资源后未找到可部署目录: {}", component,
                                           archive.archive_path.string()));
  }
  // The empty archive still reported its start and end.
  auto progress = progress_of("node-extract");
  EXPECT_EQ(std::vector<int>(progress.end() - 2, progress.end()), (std::vector<int>{0, 100}));
}

TEST_F(ArchiveExtraction, other_archives_go_to_tar_whose_error_output_is_the_error) {
  temp_home().write(temp() / "src" / "node-v22" / "bin" / "node", "node");
  auto tarball = temp() / "cache" / "node.tgz";
  fs::create_directories(tarball.parent_path());
  ASSERT_EQ(std::system(fmt::format("tar -czf '{}' -C '{}' node-v22", tarball.string(),
                                    (temp() / "src").string())
                            .c_str()),
            0);
  auto payload = extract_archive({tarball, "node"}, staging(), kStep);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ(*payload, extraction() / "node-v22");
  EXPECT_TRUE(progress_of("node-extract").empty());

  // A gzip archive named .TAR.XZ is handed to tar as xz, which refuses it.
  auto misnamed = temp() / "cache" / "node.TAR.XZ";
  fs::copy_file(tarball, misnamed);
  payload = extract_archive({misnamed, "node"}, staging(), kStep);
  ASSERT_FALSE(payload.has_value());
  EXPECT_NE(payload.error().find("tar"), std::string::npos) << payload.error();
  EXPECT_TRUE(staging_leftovers().empty());
  EXPECT_TRUE(fs::exists(extraction() / "node-v22" / "bin" / "node"));
}

TEST(StagingPath, names_a_hidden_folder_with_a_stamp_and_a_random_part) {
  auto first = unique_staging_path("/tmp/x", "extract");
  auto second = unique_staging_path("/tmp/x", "extract");
  EXPECT_EQ(first.parent_path(), fs::path("/tmp/x"));
  EXPECT_TRUE(
      std::regex_match(first.filename().string(), std::regex(R"(\.extract-\d{17}-[0-9a-f]{16})")))
      << first;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace qm::commands::packages
