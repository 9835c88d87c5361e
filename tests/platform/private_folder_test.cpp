/*
 * Walks one temporary directory through three stages: the name is free, the name is taken in
 * several ways, and both the name and its replacement are taken. The stages share the environment
 * overrides and the folders left by the stage before, so their order matters.
 * ensure_private_folder is asked directly for the refusal, private_temp_folder for the choice that
 * follows from it.
 */
#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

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

  // A name taken first (a link, a folder open to others, another user's
  // folder) is refused, and the user's own cache folder takes its place.
  testing::ScopedEnv cache("XDG_CACHE_HOME", (temp.path() / "cache").string());
  auto own = temp.path() / "cache" / name;
  fs::create_directory(temp.path() / "elsewhere");
  fs::permissions(temp.path() / "elsewhere", fs::perms::owner_all);
  const std::vector<std::pair<std::string, std::function<void()>>> squats{
      {"link", [&] { fs::create_directory_symlink(temp.path() / "elsewhere", *folder); }},
      {"open folder",
       [&] {
         fs::create_directory(*folder);
         // Mode 0701: a single bit outside the owner's is enough for a refusal.
         fs::permissions(*folder, fs::perms::owner_all | fs::perms::others_exec);
       }},
      {"another user's folder",
       [&] {
         fs::create_directory(*folder);
         fs::permissions(*folder, fs::perms::owner_all);
         // Only root can give a folder away. Other users get mode 0710 instead, so the case still
         // plants something that must be refused.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(folder->c_str(), 65534, 65534), 0);
         } else {
           fs::permissions(*folder, fs::perms::group_exec, fs::perm_options::add);
         }
       }},
  };
  for (const auto& [kind, plant] : squats) {
    SCOPED_TRACE(kind);
    // Takes away the link itself, not its target; on the first pass it removes the folder made
    // above.
    fs::remove(*folder);
    plant();
    auto planted = ensure_private_folder(temp.path(), name);
    ASSERT_FALSE(planted.has_value());
    EXPECT_TRUE(planted.error().ends_with("不是当前用户的私有目录")) << planted.error();
    // The first pass makes the cache folder, later passes find it there and must accept it again.
    auto replaced = private_temp_folder();
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(*replaced, own);
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
  }

  // With both names taken, the error names both.
  fs::remove(own);
  // The last planted folder still occupies the first name, so opening this one leaves neither
  // usable.
  fs::create_directory(own);
  fs::permissions(own, fs::perms::all);
  auto neither = private_temp_folder();
  ASSERT_FALSE(neither.has_value());
  EXPECT_NE(neither.error().find((temp.path() / name).string()), std::string::npos);
  EXPECT_NE(neither.error().find(own.string()), std::string::npos);
}

}  // namespace
}  // namespace qm::platform
