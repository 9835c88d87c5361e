// The gateway supervision against the real OpenClaw of setup-openclaw.sh, in a
// temporary HOME and state folder, bound to loopback with token auth.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/process/probes.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/service_commands.h"
#include "platform/process_table.h"
#include "support/loopback_server.h"
#include "support/real_openclaw.h"
#include "support/reserved_port.h"

namespace qm {
namespace {

namespace service = commands::service;

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One variable of a running process's environment, none when it has none.
std::optional<std::string> environment_of(platform::ProcessId pid, std::string_view name) {
  std::ifstream file(fmt::format("/proc/{}/environ", pid), std::ios::binary);
  std::string prefix = std::string(name) + "=";
  for (std::string entry; std::getline(file, entry, '\0');)
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  return std::nullopt;
}

class RealGateway : public test::RealGatewayFixture {
 protected:
  std::filesystem::path state_dir() const { return temp_->state; }

  // The page polls the readiness probe after a start; a freshly started
  // gateway may still be busy loading its plug-ins (for up to 30 s of pauses).
  static bool eventually_ready() {
    for (int attempt = 0; attempt < 120; ++attempt) {
      if (commands::process::probe_service_ready().value_or(false)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }
  std::string manager_log() const { return test::read_text(state_dir() / "logs" / "manager.log"); }
};

TEST_F(RealGateway, start_status_probe_restart_and_stop) {
  auto started = service::start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error() << "\n" << manager_log();

  auto status = service::gateway_status();
  ASSERT_TRUE(status.running);
  ASSERT_TRUE(status.pid.has_value());
  EXPECT_EQ(status.port, port_);
  // The port may accept connections a moment before its listener shows.
  EXPECT_TRUE(*started == fmt::format("服务已启动，PID: {}", *status.pid) ||
              *started == "服务已启动，网页端已可访问")
      << *started;
  auto record = service::read_gateway_owner();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->pid, status.pid);
  EXPECT_TRUE(status.memory_mb.has_value());
  EXPECT_TRUE(status.uptime_seconds.has_value());
  EXPECT_TRUE(eventually_ready());
  // OpenClaw reads OPENCLAW_HOME as the user's home: unset, or the real one.
  ASSERT_TRUE(environment_of(*status.pid, "PATH").has_value());
  auto openclaw_home = environment_of(*status.pid, "OPENCLAW_HOME");
  EXPECT_TRUE(!openclaw_home || *openclaw_home == temp_->home.string()) << *openclaw_home;

  auto restarted = service::restart_gateway(service::lock_gateway_operation());
  ASSERT_TRUE(restarted.has_value()) << restarted.error() << "\n" << manager_log();
  auto after = service::gateway_status();
  ASSERT_TRUE(after.running);
  ASSERT_TRUE(after.pid.has_value());
  EXPECT_NE(after.pid, status.pid);
  EXPECT_FALSE(platform::is_process_alive(*status.pid));
  EXPECT_EQ(service::read_gateway_owner()->pid, after.pid);
  EXPECT_TRUE(eventually_ready());

  auto stopped = service::stop_gateway();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_TRUE(service::listening_pids(port_).empty());
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "gateway-owner.json"));
  EXPECT_FALSE(service::gateway_status().running);
}

TEST_F(RealGateway, autostart_with_the_own_gateway_running_starts_nothing) {
  ASSERT_TRUE(service::start_gateway().has_value()) << manager_log();
  auto before = service::first_listening_pid(port_);
  ASSERT_TRUE(before.has_value());

  auto command =
      std::string(QUENLOW_BINARY_DIR) + "/quenlow-manager --quenlow-autostart-service 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);

  auto log = manager_log();
  EXPECT_NE(log.find("[服务] 开机自启动触发，准备启动 OpenClaw 服务"), std::string::npos) << log;
  EXPECT_NE(log.find("[服务] 开机自启动完成: 服务已在运行中"), std::string::npos) << log;
  EXPECT_EQ(occurrences(log, "[服务] 开始启动 OpenClaw 服务"), 1u) << log;
  EXPECT_EQ(service::first_listening_pid(port_), before);

  EXPECT_EQ(service::stop_gateway().value_or(""), "服务已停止");
}

// 2026.9 may take 25 to 30 s to listen; 20 s more than it needs here covers
// both releases' normal start.
TEST_F(RealGateway, a_gateway_slow_to_listen_is_reported_started_and_kept_by_the_next_start) {
  test::use_slow_gateway_openclaw(*temp_, install_, 20);
  auto started = service::start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error() << "\n" << manager_log();
  auto record = service::read_gateway_owner();
  ASSERT_TRUE(record.has_value());
  auto listener = service::first_listening_pid(port_);
  ASSERT_TRUE(listener.has_value());

  auto again = service::start_gateway();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "服务已在运行中");
  EXPECT_EQ(service::first_listening_pid(port_), listener);
  EXPECT_EQ(occurrences(manager_log(), "[服务] 使用后台 gateway 进程启动"), 1u) << manager_log();

  EXPECT_EQ(service::stop_gateway().value_or(""), "服务已停止");
}

}  // namespace
}  // namespace qm
