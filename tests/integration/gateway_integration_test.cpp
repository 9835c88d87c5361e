// The gateway supervision against the real OpenClaw of setup-openclaw.sh, in a
// temporary HOME and state folder, bound to loopback with token auth.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/memory/memory_plugin_settings.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/process/probes.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_process.h"
#include "commands/service/gateway_refresh.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/gateway_timings.h"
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

// The log-on autostart finds it running; then the port is changed as a user
// does it in the dashboard's terminal, while the gateway runs: OpenClaw restarts in place on the
// port its process started with, or hangs there. The manager follows its own gateway through all of
// it, never runs a second one, and its restart moves it.
TEST_F(RealGateway, start_status_probe_a_port_changed_outside_restart_and_stop) {
  // A hung restart in place is taken for one sooner than in the product.
  auto product_timings = service::gateway_timings();
  auto timings = product_timings;
  timings.reload_listen_bound = std::chrono::seconds(25);
  service::set_gateway_timings(timings);
  struct Restore {
    service::GatewayTimings timings;
    ~Restore() { service::set_gateway_timings(timings); }
  } restore_timings{product_timings};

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
  // The launched process is the gateway and holds its socket itself: started
  // with OPENCLAW_NO_RESPAWN=1, the release does not start itself again as a child.
  auto own_ports = platform::listening_ports_of(*status.pid);
  EXPECT_NE(std::ranges::find(own_ports, port_), own_ports.end());
  auto parent = platform::parent_process_id(*status.pid);
  auto parent_command = parent ? platform::process_command(*parent) : std::nullopt;
  EXPECT_FALSE(parent_command && service::is_openclaw_gateway_process(*parent_command))
      << parent_command->name;
  EXPECT_TRUE(status.memory_mb.has_value());
  EXPECT_TRUE(status.uptime_seconds.has_value());
  EXPECT_TRUE(eventually_ready());
  // OpenClaw reads OPENCLAW_HOME as the user's home: unset, or the real one.
  ASSERT_TRUE(environment_of(*status.pid, "PATH").has_value());
  auto openclaw_home = environment_of(*status.pid, "OPENCLAW_HOME");
  EXPECT_TRUE(!openclaw_home || *openclaw_home == temp_->home.string()) << *openclaw_home;

  // The log-on autostart, another process of the manager, finds it its own and starts nothing.
  auto autostart =
      std::string(QUENLOW_BINARY_DIR) + "/quenlow-manager --quenlow-autostart-service 2>/dev/null";
  EXPECT_EQ(std::system(autostart.c_str()), 0);
  EXPECT_NE(manager_log().find("[服务] 开机自启动完成: 服务已在运行中"), std::string::npos)
      << manager_log();
  EXPECT_EQ(occurrences(manager_log(), "[服务] 开始启动 OpenClaw 服务"), 1u) << manager_log();
  EXPECT_EQ(service::first_listening_pid(port_), status.pid);

  ASSERT_TRUE(eventually_watching_config()) << manager_log();
  test::ReservedPort moved_block;
  auto moved = moved_block.port();
  auto set =
      commands::cli::run_openclaw({.args = {"config", "set", "gateway.port", std::to_string(moved)},
                                   .limit = std::chrono::seconds(120)});
  ASSERT_TRUE(set.has_value()) << set.error();
  ASSERT_TRUE(set->succeeded()) << set->out << set->err;
  // Until OpenClaw has reacted, the status never reads stopped while the gateway lives.
  std::set<std::string> seen;
  for (int look = 0; look < 240; ++look) {
    auto now = service::gateway_status();
    ASSERT_TRUE(now.running || now.activity.has_value())
        << "read as stopped at look " << look << "\n"
        << manager_log();
    seen.insert(now.activity.value_or(now.configured_port ? "moved" : "running"));
    if (now.configured_port == moved || now.activity == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(seen.contains("moved") || seen.contains("failed")) << manager_log();
  auto gateways = [&] {
    std::set<platform::ProcessId> pids;
    for (auto port : {port_, moved})
      for (auto pid : service::listening_pids(port)) pids.insert(pid);
    return pids;
  };
  // A start launches no second gateway beside it.
  auto again = service::start_gateway();
  EXPECT_LE(gateways().size(), 1u) << manager_log();
  if (platform::is_process_alive(*status.pid)) {
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(occurrences(manager_log(), "[服务] 使用后台 gateway 进程启动"), 1u) << manager_log();
  }

  // The restart ends with one gateway, on the file's port.
  auto restarted = service::restart_gateway(service::lock_gateway_operation());
  ASSERT_TRUE(restarted.has_value()) << restarted.error() << "\n" << manager_log();
  auto after = service::gateway_status();
  ASSERT_TRUE(after.running);
  ASSERT_TRUE(after.pid.has_value());
  EXPECT_NE(after.pid, status.pid);
  EXPECT_FALSE(platform::is_process_alive(*status.pid));
  EXPECT_EQ(service::read_gateway_owner()->pid, after.pid);
  EXPECT_TRUE(service::listening_pids(port_).empty());
  EXPECT_EQ(service::listening_pids(moved).size(), 1u);
  EXPECT_EQ(after.port, moved);
  EXPECT_FALSE(after.configured_port.has_value());
  EXPECT_TRUE(eventually_ready());

  auto stopped = service::stop_gateway();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_TRUE(gateways().empty());
  EXPECT_FALSE(platform::is_process_alive(*after.pid));
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "gateway-owner.json"));
  EXPECT_FALSE(service::gateway_status().running);

  // Another program on the file's port (this test's own process) is never
  // taken for the gateway, and a start leaves it alone.
  test::LoopbackListener other(moved);
  ASSERT_TRUE(other.ok());
  auto held = service::gateway_status();
  EXPECT_FALSE(held.running);
  EXPECT_EQ(held.failure_cause, "port");
  EXPECT_NE(held.failure.value_or("").find(fmt::format("端口 {} 被其他程序占用（PID {}", moved,
                                                       platform::current_process_id())),
            std::string::npos)
      << held.failure.value_or("");
  auto launches = occurrences(manager_log(), "[服务] 使用后台 gateway 进程启动");
  EXPECT_FALSE(service::start_gateway().has_value());
  EXPECT_EQ(occurrences(manager_log(), "[服务] 使用后台 gateway 进程启动"), launches);
}

// What the page's status poll shows while saves reach the running gateway.
class StatusWatch {
 public:
  StatusWatch()
      : thread_([this] {
          while (!done_) {
            auto status = commands::service::gateway_status();
            {
              std::lock_guard lock(mutex_);
              if (status.pid) listeners_.insert(*status.pid);
              if (!status.running && !status.activity) ++stopped_;
              if (status.activity) activities_.insert(*status.activity);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~StatusWatch() { finish(); }
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::set<platform::ProcessId> listeners_;
  std::set<std::string> activities_;
  int stopped_ = 0;

 private:
  std::mutex mutex_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(RealGateway,
       a_model_change_and_the_memory_switch_reach_the_running_gateway_through_its_own_reload) {
  service::install_gateway_config_hooks();  // as the process start-up does
  ASSERT_TRUE(service::start_gateway().has_value()) << manager_log();
  ASSERT_TRUE(eventually_ready());
  ASSERT_TRUE(eventually_watching_config()) << manager_log();
  auto pid = service::first_listening_pid(port_);
  ASSERT_TRUE(pid.has_value());

  StatusWatch watch;
  // The page's save of a new default model: answered once written.
  auto document = commands::config::load_effective_config();
  ASSERT_TRUE(document.has_value()) << document.error();
  (*document)["agents"]["defaults"]["model"]["primary"] = "anthropic/claude-opus-4-5";
  auto saved = commands::config::save_config(*document);
  ASSERT_EQ(saved.value_or(saved.error()), "配置已保存");
  auto refreshed = service::wait_for_gateway_refresh();
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error() << "\n" << manager_log();

  // 2026.5 reads it at its next use; 2026.9 restarts itself in place for it.
  auto switched = commands::memory::set_memory_search_enabled(true);
  ASSERT_TRUE(switched.has_value()) << switched.error();
  refreshed = service::wait_for_gateway_refresh();
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error() << "\n" << manager_log();
  ASSERT_TRUE(eventually_ready());
  watch.finish();

  auto log = manager_log();
  auto gateway_log = test::read_text(state_dir() / "logs" / "gateway.log");
  // OpenClaw took both changes up itself; the manager restarted nothing.
  EXPECT_GE(occurrences(gateway_log, "config change detected"), 2u) << gateway_log;
  EXPECT_EQ(occurrences(log, "[服务] 使用后台 gateway 进程启动"), 1u) << log;
  EXPECT_EQ(log.find("开始重启 OpenClaw 服务"), std::string::npos) << log;
  EXPECT_EQ(log.find("开始停止 OpenClaw 服务"), std::string::npos) << log;
  // And the refresh read OpenClaw's answers from the gateway's own output.
  EXPECT_EQ(log.find("未见 Gateway 的配置载入记录"), std::string::npos) << log;
  // One gateway of this installation all along, never shown as stopped.
  EXPECT_EQ(watch.listeners_, std::set<platform::ProcessId>{*pid});
  EXPECT_EQ(watch.stopped_, 0) << log;
  EXPECT_TRUE(watch.activities_.contains("applying"));
  EXPECT_EQ(service::first_listening_pid(port_), pid);
  // A look while the port answered before its listener showed may have
  // written the record without a pid; the next status puts it back.
  EXPECT_EQ(service::gateway_status().pid, pid);
  EXPECT_EQ(service::read_gateway_owner()->pid, pid);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid");

  // Left running after its owner record was lost, as one started by hand:
  // still this installation's gateway, which the status shows and the stop's
  // clean-up ends (the stop asks the release's own stop first, seconds of
  // Node that show nothing more here).
  std::filesystem::remove(state_dir() / "gateway-owner.json");
  auto unrecorded = service::gateway_status();
  EXPECT_TRUE(unrecorded.running) << unrecorded.failure.value_or("");
  EXPECT_EQ(unrecorded.pid, pid);
  auto freed = service::free_gateway_port(port_);
  EXPECT_TRUE(freed.has_value()) << freed.error();
  EXPECT_TRUE(service::ended_within(*pid, std::chrono::seconds(10)));
  EXPECT_FALSE(service::gateway_status().running);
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
