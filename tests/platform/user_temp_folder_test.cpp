/*
 * Checks two steps that build on each other: which directory Node would use for temporary files,
 * and which folder inside or beside it is used for the user. The second test lays out the
 * preferred and the fallback path anew for each case and expects the preferred one, the fallback
 * or nothing.
 */
#include "platform/user_temp_folder.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserTempFolder, node_names_the_temporary_folder_from_the_first_variable_set) {
  test::TempHome temp;
  temp.env.set("TMPDIR", "/a/");
  temp.env.set("TMP", "/b");
  EXPECT_EQ(node_temp_dir(), "/a");
  // An empty variable counts as unset, so TMP is used next.
  temp.env.set("TMPDIR", "");
  EXPECT_EQ(node_temp_dir(), "/b");
  temp.env.unset("TMP");
  // The trailing slash is dropped from "/a/" but must stay here, or the path would be empty.
  temp.env.set("TEMP", "/");
  EXPECT_EQ(node_temp_dir(), "/");
  temp.env.unset("TEMP");
  EXPECT_EQ(node_temp_dir(), "/tmp");
}

// As OpenClaw picks its folder: the shared name only when it is the user's
// own and closed to others' writes, else a name of the user's own.
TEST(UserTempFolder, a_shared_name_is_taken_only_when_it_is_the_users_own_and_closed) {
  test::TempHome temp;
  auto preferred = temp.root / "openclaw";
  auto temp_dir = temp.root / "tmp";
  fs::create_directories(temp_dir);
  temp.env.set("TMPDIR", temp_dir.string() + "/");
  // The name ends in the user id, so user 1000 gets openclaw-1000 in the TMPDIR folder.
  auto fallback = temp_dir / ("openclaw-" + std::to_string(::getuid()));
  // The mode is set in a step of its own because the umask would cut the one given at creation.
  auto folder = [](const fs::path& at, fs::perms mode) {
    fs::create_directories(at);
    fs::permissions(at, mode);
  };
  auto elsewhere = temp.root / "elsewhere";
  folder(elsewhere, fs::perms::owner_all);

  struct Case {
    const char* name;
    std::function<void()> lay_out;
    std::optional<fs::path> chosen;
  };
  const Case cases[] = {
      {"missing: OpenClaw makes it", [] {}, preferred},
      {"own and closed", [&] { folder(preferred, fs::perms::owner_all); }, preferred},
      {"own, others read",
       [&] {
         folder(preferred, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       preferred},
      {"group may write", [&] { folder(preferred, fs::perms::owner_all | fs::perms::group_write); },
       fallback},
      {"anyone may write", [&] { folder(preferred, fs::perms::all); }, fallback},
      {"a link to an own folder", [&] { fs::create_directory_symlink(elsewhere, preferred); },
       fallback},
      {"a file", [&] { temp.write(preferred, "x"); }, fallback},
      {"the fallback is a link too",
       [&] {
         fs::create_directory_symlink(elsewhere, preferred);
         fs::create_directory_symlink(elsewhere, fallback);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a planted link without following it, so the folder "elsewhere" survives for later
    // cases.
    fs::remove_all(preferred);
    fs::remove_all(fallback);
    c.lay_out();
    EXPECT_EQ(user_temp_folder(preferred, "openclaw"), c.chosen);
  }

  // Another user's folder, with the rights to hand one over.
  if (::geteuid() != 0) return;
  fs::remove_all(preferred);
  fs::remove_all(fallback);
  folder(preferred, fs::perms::owner_all);
  // The mode stays 0700, so the owner alone makes the difference.
  ASSERT_EQ(::chown(preferred.c_str(), 65534, 65534), 0);
  EXPECT_EQ(user_temp_folder(preferred, "openclaw"), fallback);
  folder(fallback, fs::perms::owner_all);
  ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
  EXPECT_EQ(user_temp_folder(preferred, "openclaw"), std::nullopt);
}

}  // namespace
}  // namespace qm::platform
