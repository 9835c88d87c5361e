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
  testing::ScopedEnv path_{"PATH", dir_.path().string() + ":" + std::getenv("PATH")};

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

}  // namespace
}  // namespace qm::platform
