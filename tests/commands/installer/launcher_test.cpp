/*
 * Checks the shell launcher written to ~/.local/bin/openclaw and the PATH line that makes it
 * reachable, in a temporary home with a fake managed install. The launcher tests write the file,
 * then compare it with launcher_script() or run it and read what the fake recorded. The path tests
 * check the line's text first, then how append_user_path merges it into a file that may already
 * have content.
 */
#include "commands/installer/launcher.h"

#include <cctype>

#include <gtest/gtest.h>

#include "commands/installer/installer_fixture.h"
#include "utils/shell/runners.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

class Launcher : public InstallerTest {
 protected:
  fs::path launcher() const { return home() / ".local" / "bin" / "openclaw"; }
};

TEST_F(Launcher, runs_the_managed_node_with_defaults_and_every_argument_unchanged) {
  temp_home().install_managed_fake();
  temp_home().use_scenario({{"rules", Json::array()}});
  // Both names are cleared first, so what the record shows about them comes from the launcher and
  // not from the environment the tests run in.
  env().unset("OPENCLAW_HOME");
  env().unset("QUENLOW_OPENCLAW_HOME");
  ASSERT_TRUE(write_openclaw_launcher().has_value());
  EXPECT_EQ(fs::status(launcher()).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_FALSE(fs::exists(home() / ".local" / "bin" / "openclaw.tmp"));

  // A shell would expand "$HOME" and "*" and split "a b" if the launcher passed its arguments on
  // unquoted.
  auto ran = shell::run_program(
      {.program = launcher().string(), .args = {"config", "set", "$HOME", "a b", "-x", "*"}});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  auto records = temp_home().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["argv"], Json({"config", "set", "$HOME", "a b", "-x", "*"}));
  // OpenClaw takes OPENCLAW_HOME for the user's home; the install has a name of the manager's.
  EXPECT_FALSE(records[0]["env"].contains("OPENCLAW_HOME"));
  EXPECT_EQ(records[0]["env"]["QUENLOW_OPENCLAW_HOME"], (home() / "openclaw").string());
  EXPECT_EQ(records[0]["env"]["OPENCLAW_CONFIG_PATH"], (state() / "openclaw.json").string());
  // The ":" in the prefix ends the folder name, so the managed node's folder has to be the first
  // PATH entry.
  EXPECT_TRUE(records[0]["env"]["PATH"].get<std::string>().starts_with(
      (home() / "openclaw" / ".runtime" / "node" / "bin").string() + ":"));
}

TEST_F(Launcher, missing_entry_script_leaves_an_older_launcher_and_a_folder_is_replaced) {
  temp_home().install_managed_fake();
  fs::remove(home() / "openclaw" / "openclaw.mjs");
  temp_home().write(launcher(), "old launcher");
  auto refused = write_openclaw_launcher();
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("生成启动入口失败，OpenClaw 启动文件不存在: "));
  EXPECT_EQ(test::read_text(launcher()), "old launcher");

  temp_home().write(home() / "openclaw" / "openclaw.mjs", "// entry\n");
  // The old launcher file has to go first, since a folder cannot be created where a file stands.
  fs::remove(launcher());
  temp_home().write(launcher() / "inside", "a folder in the way");
  ASSERT_TRUE(write_openclaw_launcher().has_value());
  EXPECT_EQ(test::read_text(launcher()), launcher_script());
}

TEST_F(Launcher, an_earlier_managers_launcher_is_rewritten_and_any_other_file_kept) {
  temp_home().install_managed_fake();
  const std::string earlier =
      "#!/bin/sh\n: \"${OPENCLAW_HOME:=$HOME/openclaw}\"\nexport OPENCLAW_HOME\n"
      "exec \"$OPENCLAW_HOME/.runtime/node/bin/node\" \"$OPENCLAW_HOME/openclaw.mjs\" \"$@\"\n";
  temp_home().write(launcher(), earlier);
  ASSERT_TRUE(refresh_earlier_launcher().has_value());
  EXPECT_EQ(test::read_text(launcher()), launcher_script());

  // The foreign script runs while openclaw.mjs still exists, so its text alone is the reason it is
  // kept. The second round uses the recognized text but removes the entry script. Both rounds
  // still report success.
  for (const std::string& other : {std::string("#!/bin/sh\nexec my-openclaw \"$@\"\n"), earlier}) {
    temp_home().write(launcher(), other);
    if (other == earlier) fs::remove(home() / "openclaw" / "openclaw.mjs");  // nothing to run
    ASSERT_TRUE(refresh_earlier_launcher().has_value());
    EXPECT_EQ(test::read_text(launcher()), other);
  }
}

TEST_F(Launcher, path_line_escapes_what_systemd_expands_and_refuses_line_breaks) {
  EXPECT_EQ(user_path_line("/home/u/.local/bin"), "PATH=/home/u/.local/bin:$PATH");
  // Without the C++ escapes, the folder /home/a$b\c becomes /home/a\$b\\c, while the final $PATH
  // stays bare so that it is still expanded.
  EXPECT_EQ(user_path_line("/home/a$b\\c/.local/bin"), "PATH=/home/a\\$b\\\\c/.local/bin:$PATH");
  EXPECT_FALSE(user_path_line("/home/a\nPATH=/evil").has_value());
}

TEST_F(Launcher, path_file_is_written_once_and_keeps_what_it_held) {
  auto line = "PATH=" + (home() / ".local" / "bin").string() + ":$PATH\n";
  ASSERT_TRUE(append_user_path().has_value());
  EXPECT_EQ(test::read_text(user_path_file()), line);
  ASSERT_TRUE(append_user_path().has_value());
  EXPECT_EQ(test::read_text(user_path_file()), line);

  // Mentioned in other letter case: present.
  auto upper = "PATH=" + (home() / ".local" / "bin").string() + ":$PATH\n";
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  temp_home().write(user_path_file(), upper);
  ASSERT_TRUE(append_user_path().has_value());
  EXPECT_EQ(test::read_text(user_path_file()), upper);

  temp_home().write(user_path_file(), "EDITOR=vi\n");
  ASSERT_TRUE(append_user_path().has_value());
  // Despite the function's name, the new line goes above the existing content.
  EXPECT_EQ(test::read_text(user_path_file()), line + "EDITOR=vi\n");
}

}  // namespace
}  // namespace qm::commands::installer
