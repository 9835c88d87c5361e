/*
 * Turns login autostart on and off through the commands and checks both the answer text and the
 * desktop entry on disk. The fixture points XDG_CONFIG_HOME at a temporary folder, so the entry
 * lands in its autostart subfolder and not in the user's own settings.
 */
#include "commands/autostart/autostart_commands.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace qm::commands::autostart {
namespace {

class AutostartCommands : public ::testing::Test {
 protected:
  testing::TempDir dir_{"qm-autostart-commands"};
  // Has to follow dir_: members are built in declaration order, and this one reads the folder's
  // path.
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_.path()};
  std::filesystem::path entry() const { return dir_.path() / "autostart" / "Quenlow.desktop"; }
};

TEST_F(AutostartCommands, enabling_writes_the_entry_and_disabling_removes_it) {
  EXPECT_EQ(get_auto_start_enabled(), false);
  EXPECT_EQ(set_auto_start_enabled(true), "开机自启动已开启");
  EXPECT_TRUE(std::filesystem::exists(entry()));
  EXPECT_EQ(get_auto_start_enabled(), true);
  // Enabling again rewrites it.
  EXPECT_EQ(set_auto_start_enabled(true), "开机自启动已开启");
  EXPECT_EQ(set_auto_start_enabled(false), "开机自启动已关闭");
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(get_auto_start_enabled(), false);
  EXPECT_EQ(set_auto_start_enabled(false), "开机自启动已关闭");
}

// The entry has the expected file name but another program in Exec, so it counts as disabled and
// disabling keeps it.
TEST_F(AutostartCommands, disabling_leaves_an_entry_that_is_not_this_managers_run) {
  std::filesystem::create_directories(entry().parent_path());
  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/quenlow\n";
  std::ofstream(entry()) << foreign;
  EXPECT_EQ(get_auto_start_enabled(), false);
  EXPECT_EQ(set_auto_start_enabled(false), "开机自启动已关闭");
  EXPECT_TRUE(std::filesystem::exists(entry()));
}

}  // namespace
}  // namespace qm::commands::autostart
