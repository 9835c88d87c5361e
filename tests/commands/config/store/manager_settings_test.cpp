// manager-settings.json holds API keys (the built-in media providers'): it is
// the user's alone, whatever mode a file it replaces had.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commands/config/store/manager_settings.h"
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

}  // namespace
}  // namespace qm::commands::config
