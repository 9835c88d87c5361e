#include "platform/zip_archive.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qm::platform
