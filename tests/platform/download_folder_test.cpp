/*
 * Looks up the user's download folder through user-dirs.dirs, written afresh into a temporary home
 * for each situation. The lookup takes the configuration folder from XDG_CONFIG_HOME when that is
 * absolute and from .config in the home otherwise. It then yields either an absolute path or
 * nothing.
 */
#include "platform/download_folder.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(DownloadFolder, the_entry_of_user_dirs_is_read_as_the_desktop_writes_it) {
  test::TempHome home;
  home.env.unset("XDG_CONFIG_HOME");
  struct Case {
    std::string file;
    std::optional<fs::path> expected;
  };
  // The last valid assignment wins, and $HOME is expanded only as a whole name, so $HOMEWARD gives
  // nothing. Relative paths, unclosed quotes and longer key names give nothing either.
  const std::vector<Case> cases{
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
       home.home / "Downloads"},
      {"  XDG_DOWNLOAD_DIR = \"/srv/dl\"\n", fs::path("/srv/dl")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", home.home / "My \"Files\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", home.home},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", home.home / "b"},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEWARD/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"$HOME/other\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    home.write(home.home / ".config" / "user-dirs.dirs", c.file);
    EXPECT_EQ(user_download_folder(), c.expected);
  }
}

TEST(DownloadFolder, the_configuration_folder_may_be_moved_and_a_missing_file_gives_none) {
  test::TempHome home;
  home.env.set("XDG_CONFIG_HOME", (home.root / "conf").string());
  home.write(home.home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/default\"\n");
  // The moved folder exists only as a setting so far. Its missing file means no answer, and the
  // file in .config is not used as a fallback.
  EXPECT_EQ(user_download_folder(), std::nullopt);
  home.write(home.root / "conf" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/moved\"\n");
  EXPECT_EQ(user_download_folder(), home.home / "moved");
  // A relative setting does not count: the default folder is read.
  home.env.set("XDG_CONFIG_HOME", "conf");
  EXPECT_EQ(user_download_folder(), home.home / "default");
}

}  // namespace
}  // namespace qm::platform
