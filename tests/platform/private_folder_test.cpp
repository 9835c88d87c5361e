#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/private_exchange.h"
#include "support/scoped_env.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, the_temporary_folder_is_made_for_the_user_alone_and_a_planted_name_is_refused) {
  testing::TempDir temp("quenlow-private");
  testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  testing::ScopedEnv no_runtime("XDG_RUNTIME_DIR", "");
  auto name = fmt::format("quenlow-manager-{}", ::getuid());

  auto folder = private_temp_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, temp.path() / name);
  struct stat st;
  ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The lock helper's exchange folder is the same checked folder here.
  EXPECT_EQ(private_exchange_folder(), *folder);

  fs::remove(*folder);
  fs::create_directory(temp.path() / "elsewhere");
  fs::permissions(temp.path() / "elsewhere", fs::perms::owner_all);
  fs::create_directory_symlink(temp.path() / "elsewhere", *folder);
  auto planted_link = private_temp_folder();
  ASSERT_FALSE(planted_link.has_value());
  EXPECT_TRUE(planted_link.error().ends_with("不是当前用户的私有目录")) << planted_link.error();

  fs::remove(*folder);
  fs::create_directory(*folder);
  fs::permissions(*folder, fs::perms::owner_all | fs::perms::others_exec);
  EXPECT_FALSE(private_temp_folder().has_value());
}

}  // namespace
}  // namespace qm::platform
