// What the gateway start does for the page's access and for older
// installations, against the fake `openclaw` acting as the gateway.
#include <gtest/gtest.h>

#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "support/fake_systemctl.h"
#include "support/gateway_fixture.h"

namespace qm::commands::service {
namespace {

using GatewayStartAccess = test::GatewayFixture;

// Plants an active unit of an older installation and a configuration with one origin of the
// user's, then checks both after a single start.
TEST_F(GatewayStartAccess, start_writes_the_page_origins_and_removes_a_leftover_service_first) {
  test::FakeSystemctl systemctl(temp_->root / "bin", temp_->env);
  auto unit_file = home() / ".config" / "systemd" / "user" / "OpenClawGateway.service";
  systemctl.install_unit("active", unit_file);
  write_config(
      Json{{"gateway",
            {{"port", port()}, {"controlUi", {{"allowedOrigins", {"https://mine.example"}}}}}}});
  // The fake gateway listens at once, so the start does not have to wait for readiness.
  set_scenario(Json::array({{{"args", {"gateway", "--port"}}, {"listen_after_ms", 0}}}));

  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  // The user's own origin stays first and the five page origins follow it, six in all. The
  // comparison is exact, so a changed order or a duplicate fails.
  EXPECT_EQ(
      read_config()["gateway"]["controlUi"]["allowedOrigins"],
      Json::array({"https://mine.example", "app://localhost", "https://app.localhost",
                   "http://app.localhost", "http://localhost:1420", "http://127.0.0.1:1420"}));
  EXPECT_FALSE(std::filesystem::exists(unit_file));
  auto log = manager_log();
  auto removed = log.find("[服务] 已移除旧的 systemd 用户服务残留");
  ASSERT_NE(removed, std::string::npos) << log;
  // Offsets in the log stand for time: the smaller one shows that the removal was logged before
  // the launch.
  EXPECT_LT(removed, log.find("[服务] 使用后台 gateway 进程启动"));
  (void)stop_gateway();
}

}  // namespace
}  // namespace qm::commands::service
