// Where the state folder, the configuration and the managed install are found.
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "utils/shell/locations.h"

namespace qm::shell {
namespace {

// Checks how the state folder, the paths below it and user-typed paths are worked out from the
// home folder and two environment variables. The tests set the variables after TempHome is built,
// and the path calls that follow must see the new values.
TEST(Locations, state_folder_follows_the_variable_trimmed_unless_blank_or_not_utf8) {
  test::TempHome temp;
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"  /data/oc \t", "/data/oc"},
      {"   ", (temp.home / ".openclaw").string()},
      {"/bad\xff", (temp.home / ".openclaw").string()},
  };
  for (const auto& c : cases) {
    // The variable changes between calls in one process, so a folder remembered from the first
    // case would fail the next.
    temp.env.set("OPENCLAW_STATE_DIR", c.value);
    EXPECT_EQ(openclaw_state_dir().string(), c.expected) << c.value;
  }
}

TEST(Locations, config_path_variable_does_not_move_the_other_state_files) {
  test::TempHome temp;
  temp.env.set("OPENCLAW_STATE_DIR", "/s");
  temp.env.set("OPENCLAW_CONFIG_PATH", " /elsewhere/c.json ");
  EXPECT_EQ(openclaw_config_path(), "/elsewhere/c.json");
  EXPECT_EQ(env_file_path(), "/s/env");
  EXPECT_EQ(manager_log_path(), "/s/logs/manager.log");
  EXPECT_EQ(package_cache_dir(), "/s/cache/packages");
  // The managed Node sits below the home folder, so moving the state folder leaves it where it is.
  EXPECT_EQ(managed_node_exe(), temp.home / "openclaw/.runtime/node/bin/node");
}

TEST(Locations, expand_user_path_follows_the_user_path_rule) {
  test::TempHome temp;
  struct Case {
    std::string text;
    std::optional<std::filesystem::path> expected;
  };
  // The tilde means home only when it stands alone or before a slash or backslash, so "~docs" is
  // an ordinary name. Relative paths start at the state folder.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" ~ ", temp.home},
      {"~/docs", temp.home / "docs"},
      {"~\\docs", temp.home / "docs"},
      {"/abs/x", std::filesystem::path("/abs/x")},
      {"notes/a.md", temp.state / "notes/a.md"},
      {"~docs", temp.state / "~docs"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_user_path(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qm::shell
