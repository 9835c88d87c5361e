/*
 * Builds small archives and checks how entry names become paths, how the size limit stops an
 * unpacking, and how a large archive behaves when whole, damaged or holding a name twice. The
 * large test reuses one list of entries and one target folder throughout, so its steps depend on
 * their order.
 */
#include "platform/zip_archive.h"

#include <algorithm>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "support/zip_fixture.h"

namespace qm::platform {
namespace {

TEST(ZipEntryPath, names_stay_inside_the_target_with_either_separator) {
  // Dots are resolved step by step: "a/./b/../c/" enters a and b, leaves b and enters c, giving
  // "a/c". A name that climbs above its start at any point has no path. One letter before a colon
  // is refused as a drive, while "ab:" is an ordinary name. The NUL case gives its length because
  // the literal would otherwise end at "ev".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"bin/node", "bin/node"},
      {"lib\\node_modules\\npm", "lib/node_modules/npm"},
      {"a/./b/../c/", "a/c"},
      {"./", ""},
      {"a/..", ""},
      {"../evil.txt", std::nullopt},
      {"a/../../evil.txt", std::nullopt},
      {"a\\..\\..\\evil.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"c:/x", std::nullopt},
      {std::string("ev\0il", 5), std::nullopt},
      {"ab:c/d", "ab:c/d"},
  };
  for (const auto& [name, expected] : cases) {
    auto path = zip_entry_path(name);
    ASSERT_EQ(path.has_value(), expected.has_value()) << name;
    if (path) {
      EXPECT_EQ(path->string(), *expected) << name;
    }
  }
}

// The limit counts the bytes written, not what the directory announces, so
// an archive whose directory understates its entries is stopped as well.
TEST(ExtractZip, unpacking_stops_once_the_written_bytes_would_pass_the_limit) {
  test::TempHome temp;
  auto archive = test::write_zip(
      temp.root / "a.zip",
      {{.name = "a", .data = std::string(700, 'a')}, {.name = "b", .data = std::string(700, 'b')}});
  EXPECT_EQ(zip_announced_size(archive), 1400u);
  auto target = temp.root / "out";
  std::filesystem::create_directories(target);
  // The first entry fits with 700 bytes; the second would bring the total to 1400, past 1000.
  auto stopped = extract_zip(archive, target, {}, ZipLimit{1000, "too large"});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "too large");
  EXPECT_EQ(std::filesystem::file_size(target / "b"), 0u);  // opened, not a byte written
  // A total equal to the limit is still allowed, and the files left by the stopped run are
  // replaced.
  EXPECT_TRUE(extract_zip(archive, target, {}, ZipLimit{1400, "too large"}).has_value());
  EXPECT_EQ(std::filesystem::file_size(target / "b"), 700u);
}

// A large archive is unpacked by several threads: every file lands with its
// bytes and permissions, progress only grows to the entry count, a damaged
// entry fails it as an unpacking in order would, and a name given twice
// still ends with the later entry.
TEST(ExtractZip, a_large_archive_unpacks_whole_and_fails_as_in_order) {
  namespace fs = std::filesystem;
  test::TempHome temp;
  std::vector<test::ZipFixtureEntry> entries{{.name = "empty/", .directory = true}};
  // Odd entries are executable and even ones are not, so a mode given to the wrong file shows up.
  for (int i = 0; i < 600; ++i)
    entries.push_back({.name = fmt::format("d{}/sub/f{}.js", i % 7, i),
                       .data = fmt::format("file {:04}", i),
                       .unix_mode = S_IFREG | (i % 2 ? 0755 : 0600)});
  auto archive = test::write_zip(temp.root / "a.zip", entries);
  auto target = temp.root / "out";
  fs::create_directories(target);
  // Filled by the callback without a lock, so the test relies on progress calls not overlapping.
  std::vector<std::size_t> seen;
  auto unpacked = extract_zip(archive, target, [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, entries.size());
    seen.push_back(done);
  });
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
  // Sorted and without equal neighbours means strictly growing: no count is reported twice.
  EXPECT_TRUE(std::ranges::is_sorted(seen) && std::ranges::adjacent_find(seen) == seen.end());
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_EQ(seen.back(), entries.size());
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  for (int i = 0; i < 600; ++i) {
    auto file = target / fmt::format("d{}/sub/f{}.js", i % 7, i);
    ASSERT_EQ(test::read_text(file), fmt::format("file {:04}", i));
    auto exec = fs::status(file).permissions() & fs::perms::owner_exec;
    EXPECT_EQ(exec != fs::perms::none, i % 2 == 1) << file;
  }

  // The replacement has the same length, so the archive's offsets still hold and only the entry's
  // checksum no longer matches.
  test::patch_file(archive, "file 0417", "file XXXX");
  fs::remove_all(target);
  fs::create_directories(target);
  auto damaged = extract_zip(archive, target);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().starts_with("写入解压文件失败: ")) << damaged.error();
  EXPECT_NE(damaged.error().find("CRC"), std::string::npos) << damaged.error();

  // With its separators turned this is d1/sub/f1.js, the path of entry 1 (1 % 7 = 1), so two
  // entries compete for one file.
  entries.push_back({.name = "d1\\sub\\f1.js", .data = "the later one"});
  archive = test::write_zip(temp.root / "twice.zip", entries);
  ASSERT_TRUE(extract_zip(archive, target).has_value());
  EXPECT_EQ(test::read_text(target / "d1" / "sub" / "f1.js"), "the later one");
}

}  // namespace
}  // namespace qm::platform
