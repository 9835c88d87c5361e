/*
 * Checks where text saved from the page ends up and which file names are refused. The fixture
 * names a download folder in the desktop's `user-dirs.dirs`, and the tests look for files there
 * and in the home folder above it.
 */
#include "commands/system/page_download.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::commands::system {
namespace {

namespace fs = std::filesystem;

class PageDownload : public ::testing::Test {
 protected:
  PageDownload() {
    home_.env.set("XDG_CONFIG_HOME", (home_.home / ".config").string());
    // "Fetched" is no usual default, so a file found there proves that this setting was read.
    home_.write(home_.home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  }
  fs::path downloads() const { return home_.home / "Fetched"; }

  test::TempHome home_;
};

TEST_F(PageDownload, lands_in_the_desktops_download_folder_beside_an_earlier_one) {
  auto first = save_page_download("gateway.log-2026-12-15.txt", "first\n");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, (downloads() / "gateway.log-2026-12-15.txt").string());
  // The same name again must not overwrite. The number goes before the last extension only, so the
  // dot in "gateway.log" stays untouched.
  auto second = save_page_download("gateway.log-2026-12-15.txt", "second\n");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, (downloads() / "gateway.log-2026-12-15 (1).txt").string());
  EXPECT_EQ(test::read_text(*first), "first\n");
  EXPECT_EQ(test::read_text(*second), "second\n");
  EXPECT_FALSE(fs::exists(home_.home / "gateway.log-2026-12-15.txt"));
}

TEST_F(PageDownload, a_name_that_leads_out_of_the_folder_is_refused) {
  // The explicit length 3 keeps the null byte inside the last name; a plain literal would end at
  // "a".
  const std::vector<std::string> names = {
      "", ".", "..", "../escape.txt", "sub/file.txt", std::string("a\0b", 3)};
  for (const auto& name : names) {
    auto saved = save_page_download(name, "text");
    EXPECT_FALSE(saved.has_value()) << name;
  }
  EXPECT_FALSE(fs::exists(home_.home / "escape.txt"));
  // The download folder itself is absent too, so a refused name leaves nothing behind.
  EXPECT_FALSE(fs::exists(downloads()));
}

}  // namespace
}  // namespace qm::commands::system
