// manager-settings.json holds API keys (the built-in media providers'): it is
// the user's alone, whatever mode a file it replaces had.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "commands/config/store/manager_settings.h"
#include "support/bounded_wait.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

unsigned mode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 0777;
}

TEST(ManagerSettings, the_settings_file_is_written_whole_with_mode_0600) {
  test::TempHome temp;
  Json settings = {{"multimodalBuiltinProviders", {{"zhipu", {{"apiKey", "k"}}}}}};
  ASSERT_TRUE(write_manager_settings(settings));
  EXPECT_EQ(mode_of(temp.settings_path()), 0600u);
  EXPECT_EQ(read_manager_settings(), settings);

  std::filesystem::permissions(temp.settings_path(), std::filesystem::perms(0644));
  ASSERT_TRUE(write_manager_settings(Json::array()));
  EXPECT_EQ(mode_of(temp.settings_path()), 0600u);
  EXPECT_EQ(test::read_text(temp.settings_path()), "{}\n");
}

// The user may edit the file by hand; a FIFO or a file past any settings
// fails the read at once instead of holding every load of the configuration.
TEST(ManagerSettings, a_fifo_or_a_file_past_the_bound_fails_the_read_at_once) {
  test::TempHome temp;
  auto file = temp.settings_path();
  std::filesystem::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto from_fifo = test::without_waiting_on({file}, [] { return read_manager_settings(); });
  EXPECT_EQ(from_fifo, fail("读取文件失败 ({}): 不是普通文件", file.string()));

  std::filesystem::remove(file);
  temp.write(file, "{}" + std::string(8 << 20, ' '));
  EXPECT_EQ(read_manager_settings(),
            fail("读取文件失败 ({}): 文件超过 8388608 字节", file.string()));
}

// Only the manager writes the file: a link at its name was planted, and the
// file it points at is neither shown nor replaced.
TEST(ManagerSettings, a_link_at_the_name_is_neither_read_nor_written_through) {
  test::TempHome temp;
  auto victim = temp.write(temp.home / "victim.txt", R"({"mine":true})");
  auto file = temp.settings_path();
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(victim, file);
  EXPECT_EQ(read_manager_settings(),
            fail("manager-settings.json 是一个链接 ({})，管理器不经链接读写自己的设置：请删除它"
                 "（设置将从空白开始），或换成它所指的文件",
                 file.string()));

  ASSERT_TRUE(write_manager_settings({{"theme", "dark"}}));
  EXPECT_EQ(test::read_text(victim), R"({"mine":true})");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_manager_settings(), Json({{"theme", "dark"}}));
}

}  // namespace
}  // namespace qm::commands::config
