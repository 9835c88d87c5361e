// Keeping the bundled channel extensions copied into the runtime extension folder.
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "utils/shell/extension_sync.h"

namespace qm::shell {
namespace {

// Checks which plug-in folders sync_bundled_extensions() copies from openclaw/extensions to
// openclaw/dist/extensions in a temporary home. Install only builds the two paths for a name, so a
// test writes the source and target trees itself before it calls the sync. The sync takes no
// arguments and returns the names it copied, so an empty list means that nothing had to be done.
struct Install {
  test::TempHome temp;
  std::filesystem::path source(const std::string& name) const {
    return temp.home / "openclaw" / "extensions" / name;
  }
  std::filesystem::path target(const std::string& name) const {
    return temp.home / "openclaw" / "dist" / "extensions" / name;
  }
};

TEST(ExtensionSync, copies_a_missing_extension_and_nothing_when_none_is_bundled) {
  Install install;
  // The home has no openclaw folder yet, so a missing source folder must give an empty list.
  EXPECT_EQ(sync_bundled_extensions(), std::vector<std::string>{});

  install.temp.write(install.source("dingtalk") / "package.json", R"({"v":1})");
  install.temp.write(install.source("dingtalk") / "lib" / "index.js", "code");
  // A manifest alone does not get a folder copied: this one has the same layout as dingtalk and is
  // still passed over.
  install.temp.write(install.source("unrelated") / "package.json", "{}");
  std::filesystem::create_symlink("/etc/passwd", install.source("dingtalk") / "link");
  EXPECT_EQ(sync_bundled_extensions(), std::vector<std::string>{"dingtalk"});
  EXPECT_EQ(test::read_text(install.target("dingtalk") / "lib" / "index.js"), "code");
  // symlink_status looks at the link itself. A plain exists() would follow it and answer for the
  // file it points to.
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(install.target("dingtalk") / "link")));
  EXPECT_FALSE(std::filesystem::exists(install.target("unrelated")));
}

TEST(ExtensionSync, a_plugin_folder_that_is_a_link_is_copied_as_its_folder) {
  Install install;
  auto working_copy = install.temp.root / "weixin-checkout";
  install.temp.write(working_copy / "package.json", R"({"v":2})");
  install.temp.write(working_copy / "index.js", "code");
  // Only the parent folder is made, and "x" is just a name to reach it by; creating the link below
  // would fail without that folder.
  std::filesystem::create_directories(install.source("x").parent_path());
  // A link that stands for the whole plug-in folder is followed, unlike a link inside one, which
  // is left out of the copy.
  std::filesystem::create_directory_symlink(working_copy, install.source("openclaw-weixin"));
  EXPECT_EQ(sync_bundled_extensions(), std::vector<std::string>{"openclaw-weixin"});
  EXPECT_EQ(test::read_text(install.target("openclaw-weixin") / "index.js"), "code");
}

TEST(ExtensionSync, the_package_manifest_decides_whether_a_target_is_in_place) {
  Install install;
  install.temp.write(install.source("openclaw-weixin") / "package.json", R"({"v":2})");
  install.temp.write(install.source("openclaw-weixin") / "new.js", "new");
  // Same manifest: other differences do not matter.
  install.temp.write(install.target("openclaw-weixin") / "package.json", R"({"v":2})");
  EXPECT_EQ(sync_bundled_extensions(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(install.target("openclaw-weixin") / "new.js"));

  // A target that is no plug-in folder is replaced whole.
  std::filesystem::remove(install.target("openclaw-weixin") / "package.json");
  // This file exists only in the target, so its absence after the sync shows that the old folder
  // was removed and not merged with the new one.
  install.temp.write(install.target("openclaw-weixin") / "stale.js", "old");
  EXPECT_EQ(sync_bundled_extensions(), std::vector<std::string>{"openclaw-weixin"});
  EXPECT_FALSE(std::filesystem::exists(install.target("openclaw-weixin") / "stale.js"));
  EXPECT_TRUE(std::filesystem::exists(install.target("openclaw-weixin") / "new.js"));
}

TEST(ExtensionSync, plugin_folders_without_manifests_on_both_sides_count_as_in_place) {
  Install install;
  // Neither side has a package.json, and that counts as equal. openclaw.plugin.json still marks
  // the target as a plug-in folder, so it is not replaced.
  install.temp.write(install.source("dingtalk") / "openclaw.plugin.json", "{}");
  install.temp.write(install.target("dingtalk") / "openclaw.plugin.json", "{}");
  EXPECT_EQ(sync_bundled_extensions(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::shell
