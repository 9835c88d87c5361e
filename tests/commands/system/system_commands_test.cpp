/*
 * Checks the doctor's list of rows and the system information against a controlled environment.
 * The fixture narrows PATH to one folder under the temporary root, which starts without any
 * programs. A test adds a fake launcher or a fake Node there when it wants them found, so the same
 * calls can be seen with and without an installation.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "commands/system/doctor.h"
#include "commands/system/system_info.h"
#include "platform/machine.h"
#include "support/temp_home.h"

namespace qm::commands::system {
namespace {

class SystemCommands : public ::testing::Test {
 protected:
  // Nothing of this machine's own OpenClaw or Node may be found.
  SystemCommands() { home_.env.set("PATH", (home_.root / "bin").string()); }

  // The script names `/bin/sh` by its full path and uses only the shell's own `echo`, so it runs
  // under the narrowed PATH.
  void put_node() {
    auto node = home_.write(home_.root / "bin" / "node", "#!/bin/sh\necho v22.1.0\n");
    std::filesystem::permissions(node, std::filesystem::perms::owner_all);
  }

  static std::vector<std::string> names(const std::vector<DoctorCheck>& checks) {
    std::vector<std::string> found;
    for (const auto& check : checks) found.push_back(check.name);
    return found;
  }

  test::TempHome home_;
};

TEST_F(SystemCommands, without_a_launcher_the_doctor_has_four_rows_the_first_failed) {
  auto checks = run_doctor().value();
  // ASSERT guards the indexed reads below: with fewer rows, checks[3] would be out of range.
  ASSERT_EQ(names(checks),
            (std::vector<std::string>{"OpenClaw 安装", "Node.js", "配置文件", "环境变量"}));
  EXPECT_FALSE(checks[0].passed);
  EXPECT_EQ(checks[0].suggestion, "运行: npm install -g openclaw");
  EXPECT_EQ(checks[1].message, "未安装");
  EXPECT_EQ(checks[2].suggestion, "运行 openclaw 初始化配置");
  EXPECT_EQ(checks[3].suggestion, "请配置 AI API Key");
}

// The fifth row depends on both the exit code and the text. The match is case-sensitive: "Invalid
// only" passes, while "gateway.port is invalid" fails although that run exits normally. With exit
// code 2 the message comes from stderr, here "boom".
TEST_F(SystemCommands, openclaw_doctor_row_fails_on_lower_case_invalid_or_a_failed_run) {
  struct Case {
    Json rule;
    bool passed;
    std::string message;
  } cases[] = {
      {{{"stdout", "all good\n"}}, true, "all good\n"},
      {{{"stdout", "Invalid only\n"}}, true, "Invalid only\n"},
      {{{"stdout", "gateway.port is invalid\n"}}, false, "gateway.port is invalid\n"},
      {{{"stderr", "boom"}, {"exit", 2}}, false, "boom"},
  };
  home_.install_found_fake(home_.root / "bin");
  put_node();
  // A configuration path that is a folder counts as present.
  std::filesystem::create_directories(home_.config_path());
  // With the launcher, Node, the configuration path and this file in place, the first four rows
  // pass in each case, so only the doctor run varies.
  home_.write(home_.state / "env", "export A=1\n");
  for (const auto& [rule, passed, message] : cases) {
    auto with_args = rule;
    with_args["args"] = {"doctor"};
    home_.use_scenario({{"rules", {with_args}}});
    auto checks = run_doctor().value();
    // One row more than without a launcher: the doctor's own run is added at the end.
    ASSERT_EQ(checks.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(checks[i].passed) << checks[i].name;
      EXPECT_EQ(checks[i].suggestion, std::nullopt);
    }
    EXPECT_EQ(checks[1].message, "v22.1.0");
    EXPECT_EQ(checks[4].name, "OpenClaw Doctor");
    EXPECT_EQ(checks[4].passed, passed) << message;
    EXPECT_EQ(checks[4].message, message);
    EXPECT_EQ(checks[4].suggestion, std::nullopt);
  }
}

TEST_F(SystemCommands, system_info_names_this_platform_its_distribution_and_the_state_folder) {
  utsname names{};
  ::uname(&names);
  auto os_release = home_.write(home_.root / "os-release",
                                "NAME=\"Ubuntu\"\nPRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nID=ubuntu\n");
  // The override outlives this test's objects, so it is cleared right after the one call that
  // needs it. PRETTY_NAME is the expected version, not the shorter NAME.
  platform::set_os_release_path_for_tests(os_release);
  auto info = get_system_info().value();
  platform::set_os_release_path_for_tests({});
  EXPECT_EQ(info.os, "linux");
  EXPECT_EQ(info.os_version, "Ubuntu 24.04.1 LTS");
  // Compared with what the kernel reports at run time, so the test holds on any processor type.
  EXPECT_EQ(info.arch, names.machine);
  EXPECT_FALSE(info.openclaw_installed);
  EXPECT_EQ(info.node_version, std::nullopt);
  EXPECT_EQ(info.config_dir, home_.state.string());
}

}  // namespace
}  // namespace qm::commands::system
