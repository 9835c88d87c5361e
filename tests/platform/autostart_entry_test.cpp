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
  for (const auto& c : cases) EXPECT_EQ(desktop_entry_exec(c.argv), c.exec) << c.argv[0];
}

TEST(AutostartEntry, a_program_path_that_is_not_utf8_is_refused) {
  const std::vector<std::string> argv{"/opt/caf\xe9/quenlow-manager"};
  auto text = autostart_entry_text("Quenlow", argv);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            "开机自启动项无法写入: 路径不是有效的 UTF-8，桌面环境无法启动它: "
            "/opt/caf\uFFFD/quenlow-manager");
}

class AutostartFolder : public ::testing::Test {
 protected:
  testing::TempDir dir_{"qm-autostart"};
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_.path()};
};

TEST_F(AutostartFolder, enable_writes_the_entry_and_disable_removes_it) {
  ASSERT_EQ(autostart_enabled("Quenlow"), false);
  const std::string args[] = {"--quenlow-autostart-service"};
  ASSERT_TRUE(enable_autostart("Quenlow", args));
  auto path = dir_.path() / "autostart" / "Quenlow.desktop";
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Name=Quenlow\n"), std::string::npos);
  EXPECT_NE(text.str().find(" --quenlow-autostart-service\n"), std::string::npos);
  EXPECT_EQ(autostart_enabled("Quenlow"), true);
  // Nothing but the entry is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "autostart"), {}), 1);

  ASSERT_TRUE(disable_autostart("Quenlow"));
  EXPECT_EQ(autostart_enabled("Quenlow"), false);
  EXPECT_TRUE(disable_autostart("Quenlow"));
}

}  // namespace
}  // namespace qm::platform
