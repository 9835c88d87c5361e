/*
 * Puts a shell script named systemd-inhibit first on PATH and checks how acquire treats a grant
 * and a refusal, with the recorded pid showing whether the holder lives. The last test gives
 * why_nothing_can_suspend paths of its own and supplies the missing signs one by one.
 */
#include "platform/sleep_inhibitor.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in for systemd-inhibit on PATH: records its pid, then either runs
// the held command as the real one does once logind grants, or refuses.
class FakeInhibit : public ::testing::Test {
 protected:
  testing::TempDir dir_{"qm-inhibit"};
  // Built from dir_, so it must be declared after it; it is also undone first, before the folder
  // goes.
  testing::ScopedEnv path_{"PATH", dir_.path().string() + ":" + std::getenv("PATH")};

  // The shell's pid survives an exec in the body, so the recorded pid is also that of the held
  // command.
  void install(const std::string& body) {
    fs::path script = dir_.path() / "systemd-inhibit";
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (dir_.path() / "pid").string() << "'\n"
                          << body;
    fs::permissions(script, fs::perms::owner_all);
  }
  pid_t holder_pid() {
    pid_t pid = 0;
    std::ifstream(dir_.path() / "pid") >> pid;
    return pid;
  }
};

TEST_F(FakeInhibit, granted_inhibitor_is_held_until_released) {
  // The held command follows the four options.
  install("shift 4\nexec \"$@\"\n");
  {
    auto inhibitor = SleepInhibitor::acquire("Quenlow", "test");
    ASSERT_TRUE(inhibitor) << inhibitor.error();
    // Signal 0 only probes. An ended but uncollected process would still answer 0, so the -1 below
    // also proves the reaping.
    EXPECT_EQ(::kill(holder_pid(), 0), 0);
  }
  // Released: the holder has ended and was reaped.
  EXPECT_EQ(::kill(holder_pid(), 0), -1);
}

TEST_F(FakeInhibit, refusal_carries_the_system_explanation) {
  install("echo 'Failed to inhibit: Access denied' >&2\nexit 1\n");
  auto inhibitor = SleepInhibitor::acquire("Quenlow", "test");
  ASSERT_FALSE(inhibitor);
  EXPECT_EQ(inhibitor.error(), "systemd-inhibit 失败: Failed to inhibit: Access denied");
}

TEST_F(FakeInhibit, nothing_can_suspend_without_a_bus_a_login_manager_or_the_inhibit_tool) {
  install("exit 0\n");
  auto bus = dir_.path() / "bus";
  auto seats = dir_.path() / "seats";
  SleepManagerSigns signs{.system_bus_socket = bus, .login_manager_seats = seats};
  EXPECT_EQ(why_nothing_can_suspend(signs), "没有系统总线 (" + bus.string() + " 不存在)");
  std::ofstream(bus).put('\n');
  EXPECT_EQ(why_nothing_can_suspend(signs), "没有 systemd-logind (" + seats.string() + " 不存在)");
  fs::create_directory(seats);
  EXPECT_EQ(why_nothing_can_suspend(signs), std::nullopt);
  // Bus and seats exist by now, so the tool is the only sign left to miss.
  testing::ScopedEnv no_path{"PATH", "/nonexistent"};
  EXPECT_EQ(why_nothing_can_suspend(signs), "PATH 中没有 systemd-inhibit");
}

}  // namespace
}  // namespace qm::platform
