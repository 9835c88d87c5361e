#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "support/zip_fixture.h"

namespace qm::platform {
namespace {

TEST(ZipEntryPath, names_stay_inside_the_target_with_either_separator) {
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
  auto stopped = extract_zip(archive, target, {}, ZipLimit{1000, "too large"});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "too large");
  EXPECT_EQ(std::filesystem::file_size(target / "b"), 0u);  // opened, not a byte written
  EXPECT_TRUE(extract_zip(archive, target, {}, ZipLimit{1400, "too large"}).has_value());
  EXPECT_EQ(std::filesystem::file_size(target / "b"), 700u);
}

}  // namespace
}  // namespace qm::platform
