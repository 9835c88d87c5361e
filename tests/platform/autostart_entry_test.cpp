/*
 * Desktop autostart entries are checked here from the quoting of one command line up to a file on
 * disk. The first tests work on text alone: arguments become an Exec value and must parse back to
 * the same arguments. The fixture tests point XDG_CONFIG_HOME at a temporary folder, so that
 * enabling, querying and disabling act on autostart/Quenlow.desktop inside it. The query returns
 * an error when the entry cannot be read, and false when it is absent or does not count.
 */
#include "platform/autostart_entry.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace qm::platform {
namespace {

TEST(AutostartEntry, exec_arguments_are_quoted_by_the_desktop_entry_rules) {
  struct Case {
    std::vector<std::string> argv;
    std::string exec;
  };
  // Values are compared after both layers of escaping. One backslash in an argument becomes two by
  // the quoting rule and four by the string escape. The expected values are raw strings, so \n
  // there is a backslash and an n, while the argument holds a real line break.
  const Case cases[] = {
      {{"/opt/quenlow/quenlow-manager", "--quenlow-autostart-service"},
       "/opt/quenlow/quenlow-manager --quenlow-autostart-service"},
      {{"/home/a b/quenlow-manager"}, R"("/home/a b/quenlow-manager")"},
      // Inside quotes " ` $ \ take a backslash; the string escape then doubles each backslash.
      {{R"(/x/"q"$HOME`id`\bin)"}, R"("/x/\\"q\\"\\$HOME\\`id\\`\\\\bin")"},
      // A percent sign is never a field code.
      {{"/x/100%/run"}, "/x/100%%/run"},
      {{"/x/it's;&|<>*?#()~"}, R"("/x/it's;&|<>*?#()~")"},
      {{"/x/tab\there"}, R"("/x/tab\there")"},
      {{"/x/line\nbreak"}, R"("/x/line\nbreak")"},
      {{"/x/run", ""}, R"(/x/run "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry_exec(c.argv), c.exec) << c.argv[0];
    // Reading the value back gives the same arguments.
    EXPECT_EQ(parse_desktop_entry_exec(c.exec), c.argv) << c.exec;
  }
}

TEST(AutostartEntry, a_program_path_that_is_not_utf8_is_refused) {
  // The byte e9 announces a three-byte UTF-8 sequence, but a slash follows it. The error text
  // shows that single byte as U+FFFD, which keeps the message itself valid UTF-8.
  const std::vector<std::string> argv{"/opt/caf\xe9/quenlow-manager"};
  auto text = autostart_entry_text("Quenlow", argv);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            "路径不是有效的 UTF-8，桌面环境无法启动它: "
            "/opt/caf\uFFFD/quenlow-manager");
}

class AutostartFolder : public ::testing::Test {
 protected:
  // The folder must be declared before the variable that names it: members are built in this order
  // and destroyed in reverse.
  testing::TempDir dir_{"qm-autostart"};
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_.path()};
};

const std::string kArgs[] = {"--quenlow-autostart-service"};

TEST_F(AutostartFolder, each_failure_names_the_autostart_entry_and_its_step) {
  // A folder where the entry file belongs: it can be neither read, replaced nor removed.
  auto path = dir_.path() / "autostart" / "Quenlow.desktop";
  // The child folder keeps the entry's path from being an empty directory, which a plain remove
  // could delete.
  std::filesystem::create_directories(path / "inside");
  auto read = autostart_enabled("Quenlow", kArgs);
  auto written = enable_autostart("Quenlow", kArgs);
  auto removed = disable_autostart("Quenlow");
  ASSERT_FALSE(read);
  ASSERT_FALSE(written);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(read.error().starts_with("读取开机自启动项失败: ")) << read.error();
  EXPECT_TRUE(written.error().starts_with("写入开机自启动项失败: ")) << written.error();
  EXPECT_TRUE(removed.error().starts_with("删除开机自启动项失败: ")) << removed.error();
}

TEST_F(AutostartFolder, enable_writes_the_entry_and_disable_removes_it) {
  ASSERT_EQ(autostart_enabled("Quenlow", kArgs), false);
  const auto& args = kArgs;
  ASSERT_TRUE(enable_autostart("Quenlow", args));
  auto path = dir_.path() / "autostart" / "Quenlow.desktop";
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Name=Quenlow\n"), std::string::npos);
  // The leading space and the line end show that the switch stands unquoted as the last argument.
  EXPECT_NE(text.str().find(" --quenlow-autostart-service\n"), std::string::npos);
  EXPECT_EQ(autostart_enabled("Quenlow", kArgs), true);
  // Nothing but the entry is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "autostart"), {}), 1);

  ASSERT_TRUE(disable_autostart("Quenlow"));
  EXPECT_EQ(autostart_enabled("Quenlow", kArgs), false);
  // Disabling an entry that is already gone succeeds, so callers need not ask first.
  EXPECT_TRUE(disable_autostart("Quenlow"));
}

TEST_F(AutostartFolder,
       an_entry_counts_only_when_it_starts_this_program_with_the_switch_and_is_on) {
  // The query is given no program path, so an entry that counts must name the running executable,
  // here the test binary.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto entry = [](std::vector<std::string> argv, std::string extra = "") {
    return *autostart_entry_text("Quenlow", argv) + extra;
  };
  // The desktop's own switch, as a settings dialog turns it off.
  auto switched_off = entry({self, "--quenlow-autostart-service"});
  // The 12 is the length of "enabled=true"; the rest of the line stays as generated.
  switched_off.replace(switched_off.find("enabled=true"), 12, "enabled=false");
  struct Case {
    std::string text;
    bool enabled;
  };
  // Hidden=true turns the entry off when it falls in the generated group, but not under a later
  // group header.
  const Case cases[] = {
      {entry({self, "--quenlow-autostart-service"}), true},
      {entry({self, "--quenlow-autostart-service"}, "Hidden=true\n"), false},
      {switched_off, false},
      {entry({self, "--quenlow-autostart-service"}, "[Other Group]\nHidden=true\n"), true},
      {entry({"/usr/bin/other", "--quenlow-autostart-service"}), false},
      {entry({self}), false},
      {"[Desktop Entry]\nType=Application\n", false},
  };
  auto path = dir_.path() / "autostart" / "Quenlow.desktop";
  std::filesystem::create_directories(path.parent_path());
  for (const auto& c : cases) {
    // The temporary stream truncates the previous case and is closed at the end of this statement,
    // so the query sees the full text.
    std::ofstream(path) << c.text;
    EXPECT_EQ(autostart_enabled("Quenlow", kArgs), c.enabled) << c.text;
  }
}

}  // namespace
}  // namespace qm::platform
