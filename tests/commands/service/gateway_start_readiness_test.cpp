// The start's wait beyond its fifteen looks, for gateways that need longer to
// listen than 2026.5 did, against the fake `openclaw` acting as the gateway.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_timings.h"
#include "support/gateway_fixture.h"
#include "support/log_capture.h"

namespace qm::commands::service {
namespace {

using namespace std::chrono_literals;

class GatewayReadiness : public test::GatewayFixture {
 protected:
  // Fifteen looks take about 1.2 s here; the limit leaves far more.
  void allow_long_start() {
    auto timings = test::quick_gateway_timings();
    timings.readiness_limit = 40s;
    set_gateway_timings(timings);
  }
};

TEST_F(GatewayReadiness, a_gateway_listening_after_the_fifteen_looks_is_reported_started) {
  allow_long_start();
  set_scenario(Json::array({{{"args", {"gateway", "--port"}}, {"listen_after_ms", 2500}}}));
  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  auto record = read_gateway_owner();
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(record->pid.has_value());
  EXPECT_EQ(*started, fmt::format("服务已启动，PID: {}", *record->pid));

  // The next start sees its own gateway instead of ending it.
  auto again = start_gateway();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "服务已在运行中");
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
}

TEST_F(GatewayReadiness, the_wait_ends_when_the_launched_process_ends) {
  allow_long_start();
  set_scenario(Json::array({{{"args", {"gateway", "--port"}}, {"sleep_ms", 2500}}}));
  testing::LogCapture log(log::kService);
  auto& logger = log::get(log::kService);
  auto level = logger.level();
  logger.set_level(spdlog::level::debug);
  // The text names the seconds that passed (the process lived 2.5 s, far
  // short of the limit), not the looks made meanwhile (about 30 here).
  auto failed = failed_start();
  logger.set_level(level);
  EXPECT_GE(failed.seconds, 2);
  EXPECT_EQ(failed.text, "服务启动超时（N秒），请检查 openclaw 日志");
  // So do the wait's debug lines.
  std::vector<int> said;
  static const std::regex kWaiting(R"(等待中\.\.\. \((\d+)秒\))");
  auto text = log.text();
  for (std::sregex_iterator at(text.begin(), text.end(), kWaiting), end; at != end; ++at)
    said.push_back(std::stoi((*at)[1]));
  ASSERT_FALSE(said.empty()) << text;
  EXPECT_LE(std::ranges::max(said), failed.seconds) << text;
}

}  // namespace
}  // namespace qm::commands::service
