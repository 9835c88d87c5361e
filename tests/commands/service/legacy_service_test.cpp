/*
 * Drives the removal of the old OpenClawGateway user unit against a fake systemctl inside a
 * temporary home. The tests pin the exact sequence of systemctl calls, the error texts for a
 * missing unit and for an unreachable bus, and the start step, which reports only through the log.
 */
#include "commands/service/legacy_service.h"

#include <gtest/gtest.h>

#include "support/fake_systemctl.h"
#include "support/temp_home.h"

namespace qm::commands::service {
namespace {

class LegacyService : public ::testing::Test {
 protected:
  test::TempHome temp_;
  // Built from temp_, so it has to stay declared after it: members are initialized in declaration
  // order.
  test::FakeSystemctl systemctl_{temp_.root / "bin", temp_.env};
  std::filesystem::path unit_file_ =
      temp_.home / ".config" / "systemd" / "user" / "OpenClawGateway.service";
};

TEST_F(LegacyService, uninstall_stops_a_running_unit_and_deletes_it) {
  systemctl_.install_unit("active", unit_file_);
  ASSERT_TRUE(uninstall_gateway_service().has_value());
  EXPECT_FALSE(std::filesystem::exists(unit_file_));
  const std::vector<std::string> expected = {
      "--user show --property=LoadState,ActiveState,FragmentPath -- OpenClawGateway.service",
      "--user stop --no-block -- OpenClawGateway.service",
      "--user show --property=LoadState,ActiveState,FragmentPath -- OpenClawGateway.service",
      "--user disable -- OpenClawGateway.service",
      "--user daemon-reload",
      "--user reset-failed -- OpenClawGateway.service",
  };
  // Compared as a whole list, so an extra, missing or reordered call fails. The stop does not
  // block, hence the second show before disable.
  EXPECT_EQ(systemctl_.calls(), expected);
}

TEST_F(LegacyService, uninstall_names_what_is_missing) {
  auto missing = uninstall_gateway_service();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "打开旧的 systemd 用户服务失败: Unit OpenClawGateway.service not found.");

  // The unit is still not installed, so the changed message proves that a lost bus is told apart
  // from a missing unit.
  systemctl_.lose_the_bus();
  auto no_bus = uninstall_gateway_service();
  ASSERT_FALSE(no_bus.has_value());
  EXPECT_EQ(no_bus.error(),
            "连接 systemd 用户服务管理器失败: Failed to connect to bus: No medium found");
}

TEST_F(LegacyService, the_start_step_removes_a_leftover_unit_and_says_so) {
  remove_leftover_gateway_service();
  auto log_path = temp_.state / "logs" / "manager.log";
  EXPECT_FALSE(std::filesystem::exists(log_path));

  systemctl_.install_unit("inactive", unit_file_);
  remove_leftover_gateway_service();
  auto log = test::read_text(log_path);
  EXPECT_NE(log.find("[服务] 检测到旧的 systemd 用户服务残留，正在尝试移除"), std::string::npos);
  EXPECT_NE(log.find("[服务] 已移除旧的 systemd 用户服务残留"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(unit_file_));
}

}  // namespace
}  // namespace qm::commands::service
