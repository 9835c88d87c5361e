// Start, stop, restart, refresh, status and the autostart run against the
// fake `openclaw` acting as the gateway.
#include <fstream>
#include <future>
#include <set>
#include <stop_token>

#include <gtest/gtest.h>

#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/service/autostart_run.h"
#include "commands/service/gateway_operation.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_refresh.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/service_commands.h"
#include "platform/detached_process.h"
#include "platform/environment.h"
#include "support/gateway_fixture.h"
#include "support/log_capture.h"
#include "support/recording_window.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {
namespace {

using namespace std::chrono_literals;

// The fake as a gateway that listens (and answers HTTP) after `ms`.
Json listening_gateway(int ms) {
  return {{"args", {"gateway", "--port"}}, {"listen_after_ms", ms}};
}
const Json kStopWithoutService = {{"args", {"gateway", "stop"}},
                                  {"stdout", "Gateway service disabled.\n"}};

// Polls `condition` for up to 20 s; the bound only keeps a broken case from hanging.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 400 && !condition(); ++i) std::this_thread::sleep_for(50ms);
  return condition();
}

class GatewaySupervision : public test::GatewayFixture {
 protected:
  // Starts `program` with `args` and waits until something listens on `port`.
  platform::ProcessId start_listener(const std::filesystem::path& program,
                                     std::vector<std::string> args, std::uint16_t port) {
    auto pid = platform::launch_detached({.program = program,
                                          .args = std::move(args),
                                          .environment = platform::current_environment()});
    EXPECT_TRUE(pid.has_value());
    if (!pid) return 0;
    adopt(*pid);
    for (int i = 0; i < 100 && listening_pids(port).empty(); ++i) std::this_thread::sleep_for(50ms);
    return *pid;
  }

  // OpenClaw's own service installed, as `openclaw gateway install` leaves
  // it: the stop asks `openclaw gateway stop` first also for the manager's
  // own gateway.
  void install_openclaw_service() {
    auto unit = home() / ".config" / "systemd" / "user" / "openclaw-gateway.service";
    std::filesystem::create_directories(unit.parent_path());
    std::ofstream(unit) << "[Service]\nExecStart=/bin/true\n";
  }

  // The scenario's gateway started as the manager's own and recorded, alive
  // and listening nowhere yet, as between the two sockets of a restart in
  // place; none when it could not be set up (the failure is reported).
  std::optional<platform::ProcessId> start_silent_recorded_gateway() {
    auto pid = platform::launch_detached({.program = home() / ".local" / "bin" / "openclaw",
                                          .args = {"gateway", "--port", std::to_string(port())},
                                          .environment = platform::current_environment()});
    EXPECT_TRUE(pid.has_value()) << pid.error();
    if (!pid) return std::nullopt;
    adopt(*pid);
    EXPECT_TRUE(write_gateway_owner(port(), *pid).has_value());
    EXPECT_TRUE(listening_pids(port()).empty());
    return *pid;
  }

  // An OpenClaw gateway that this manager did not start (`openclaw gateway`
  // run by hand), listening on `port`.
  platform::ProcessId start_foreign_listener(std::uint16_t port) {
    return start_listener(home() / ".local" / "bin" / "openclaw",
                          {"gateway", "--port", std::to_string(port), "--foreign"}, port);
  }
};

TEST_F(GatewaySupervision, start_waits_for_the_listener_records_it_and_refuses_a_second_start) {
  install_openclaw_service();
  write_config(Json{{"gateway", {{"port", port()}, {"mode", "  "}}}, {"tools", {{"x", 1}}}});
  set_scenario(Json::array({listening_gateway(600), kStopWithoutService}));

  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  auto listener = first_listening_pid(port());
  ASSERT_TRUE(listener.has_value());
  EXPECT_EQ(*started, fmt::format("服务已启动，PID: {}", *listener));

  auto record = read_gateway_owner();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->pid, listener);
  EXPECT_EQ(record->port, port());
  EXPECT_EQ(record->started_by, "quenlow-manager");

  // The configuration asks for a local gateway on loopback; the rest stays.
  auto config = read_config();
  EXPECT_EQ(config["gateway"]["mode"], "local");
  EXPECT_EQ(config["gateway"]["bind"], "loopback");
  EXPECT_EQ(config["gateway"]["port"], port());
  EXPECT_EQ(config["tools"]["x"], 1);

  // The gateway child: the managed form, this installation's variables, no respawn.
  ASSERT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  for (const auto& call : calls()) {
    if (call["argv"][0] != "gateway" || call["argv"][1] != "--port") continue;
    EXPECT_EQ(call["argv"][2], std::to_string(port()));
    EXPECT_EQ(call["env"]["OPENCLAW_NO_RESPAWN"], "1");
    EXPECT_EQ(call["env"]["OPENCLAW_STATE_DIR"], state_dir().string());
    // OpenClaw resolves `~/` in its configuration under OPENCLAW_HOME: it stays the user's.
    EXPECT_FALSE(call["env"].contains("OPENCLAW_HOME"));
    EXPECT_EQ(call["env"]["QUENLOW_OPENCLAW_HOME"], (home() / "openclaw").string());
    EXPECT_EQ(call["cwd"], (home() / "openclaw").string());
  }

  auto again = start_gateway();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "服务已在运行中");
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);

  // A record written without a pid gets the listener's pid at the next measurement.
  ASSERT_TRUE(write_gateway_owner(port(), std::nullopt).has_value());
  auto status = gateway_status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, listener);
  EXPECT_EQ(read_gateway_owner()->pid, listener);

  // OpenClaw's stop does nothing without its own service: the local clean-up ends the gateway.
  auto stopped = stop_gateway();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_FALSE(std::filesystem::exists(owner_file()));
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_NE(manager_log().find(
                "[服务] openclaw gateway stop 失败，回退到本地端口清理: Gateway service disabled."),
            std::string::npos);
  EXPECT_NE(manager_log().find(fmt::format("[服务] 端口 {} 占用已清理", port())),
            std::string::npos);
}

TEST_F(GatewaySupervision, openclaw_stop_is_asked_unless_the_gateway_is_ours_and_has_no_service) {
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  // Nothing of OpenClaw's own could bring the manager's gateway back.
  ASSERT_TRUE(start_gateway().has_value());
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_FALSE(std::filesystem::exists(owner_file()));
  EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 0u);
  EXPECT_NE(manager_log().find("跳过 openclaw gateway stop"), std::string::npos);

  // A gateway this manager did not start.
  start_foreign_listener(port());
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 1u);

  // OpenClaw's own service installed.
  install_openclaw_service();
  ASSERT_TRUE(start_gateway().has_value());
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 2u);
  EXPECT_TRUE(listening_pids(port()).empty());
}

TEST_F(GatewaySupervision, gateway_that_crashes_gives_the_time_out_with_its_error_lines) {
  set_scenario(Json::array({{{"args", {"gateway", "--port"}},
                             {"stderr", "Error: first\n\nError: second\n"},
                             {"exit", 1}}}));
  auto started = start_gateway();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "服务启动超时（15秒），gateway.err.log: Error: first | Error: second");
  EXPECT_FALSE(std::filesystem::exists(owner_file()));
}

TEST_F(GatewaySupervision, gateway_alive_but_never_listening_is_named_in_the_time_out) {
  set_scenario(Json::array({{{"args", {"gateway", "--port"}}, {"sleep_ms", 60000}}}));
  auto started = start_gateway();
  ASSERT_FALSE(started.has_value());
  ASSERT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  auto pid = calls().back()["pid"].get<platform::ProcessId>();
  EXPECT_EQ(
      started.error(),
      fmt::format(
          "服务启动超时（15秒），后台进程仍在运行但端口未就绪（PID: {}），请检查 gateway.err.log",
          pid));
}

TEST_F(GatewaySupervision,
       foreign_listener_that_ignores_the_request_is_forced_out_before_the_launch) {
  auto foreign_rule = Json{{"args", {"gateway", "--port", std::to_string(port()), "--foreign"}},
                           {"ignore_term", true},
                           {"listen_after_ms", 0}};
  set_scenario(Json::array({foreign_rule, listening_gateway(0)}));
  auto foreign = start_foreign_listener(port());
  ASSERT_EQ(first_listening_pid(port()), foreign);

  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_FALSE(platform::is_process_alive(foreign));
  EXPECT_NE(first_listening_pid(port()), foreign);
  EXPECT_NE(manager_log().find(
                fmt::format("[服务] 检测到端口 {} 被占用，准备清理进程: [{}]", port(), foreign)),
            std::string::npos);
  EXPECT_NE(manager_log().find(fmt::format("[服务] 端口 {} 已强制释放", port())),
            std::string::npos);
}

TEST_F(GatewaySupervision, gateway_listening_on_both_loopbacks_is_listed_and_ended_once) {
  set_scenario(Json::array({{{"args", {"gateway", "--port", std::to_string(port()), "--foreign"}},
                             {"listen_after_ms", 0},
                             {"listen_ipv6_too", true}},
                            listening_gateway(0)}));
  auto foreign = start_foreign_listener(port());
  ASSERT_TRUE(eventually([&] { return platform::listeners_on_port(port()).size() == 2; }));
  EXPECT_EQ(listening_pids(port()), std::vector<platform::ProcessId>{foreign});

  testing::LogCapture service(log::kService);
  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_FALSE(platform::is_process_alive(foreign));
  EXPECT_NE(manager_log().find(
                fmt::format("[服务] 检测到端口 {} 被占用，准备清理进程: [{}]", port(), foreign)),
            std::string::npos)
      << manager_log();
  EXPECT_EQ(service.count(fmt::format("[服务] 杀死进程 PID: {},", foreign)), 1) << service.text();
}

TEST_F(GatewaySupervision,
       listener_on_a_port_that_merely_starts_with_the_gateway_port_is_left_alone) {
  // A four-digit gateway port and a five-digit port that begins with its digits.
  std::uint16_t gateway = 0;
  for (std::uint16_t candidate = 2011; candidate < 6500 && !gateway; candidate += 37) {
    test::LoopbackListener shorter(candidate),
        longer(static_cast<std::uint16_t>(candidate * 10 + 7));
    if (shorter.ok() && longer.ok()) gateway = candidate;
  }
  ASSERT_NE(gateway, 0);
  std::uint16_t longer = gateway * 10 + 7;
  write_config(Json{{"gateway", {{"port", gateway}}}});
  set_scenario(Json::array(
      {{{"args", {"gateway", "--port"}}, {"listen_after_ms", 0}}, kStopWithoutService}));
  auto foreign = start_foreign_listener(longer);
  ASSERT_EQ(first_listening_pid(longer), foreign);

  EXPECT_FALSE(gateway_status().running);
  auto stopped = stop_gateway();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, "服务未在运行");
  EXPECT_TRUE(platform::is_process_alive(foreign));
  EXPECT_EQ(first_listening_pid(longer), foreign);
}

TEST_F(GatewaySupervision, stop_without_a_gateway_answers_not_running_and_drops_the_record) {
  set_scenario(Json::array({kStopWithoutService}));
  ASSERT_TRUE(write_gateway_owner(port(), 4242u).has_value());
  auto stopped = stop_gateway();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(*stopped, "服务未在运行");
  EXPECT_FALSE(std::filesystem::exists(owner_file()));
}

TEST_F(GatewaySupervision, stop_ends_the_recorded_gateway_while_it_listens_nowhere) {
  // A gateway of ours between two sockets, as when it reloads a saved
  // configuration in place: alive, recorded, not listening. OpenClaw's own
  // stop either refuses (no service) or finds nothing to end and says so.
  const Json kStopFindingNothing = {{"args", {"gateway", "stop"}},
                                    {"stdout", "Gateway is not running.\n"}};
  for (const Json& official_stop : {kStopWithoutService, kStopFindingNothing}) {
    SCOPED_TRACE(official_stop.dump());
    set_scenario(Json::array({listening_gateway(60000), official_stop}));
    auto pid = start_silent_recorded_gateway();
    ASSERT_TRUE(pid.has_value());

    auto stopped = stop_gateway();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(*stopped, "服务已停止");
    EXPECT_TRUE(eventually([&] { return !platform::is_process_alive(*pid); }));
    EXPECT_FALSE(std::filesystem::exists(owner_file()));
  }
}

TEST_F(GatewaySupervision, failing_openclaw_stop_still_ends_the_gateway_locally) {
  install_openclaw_service();
  set_scenario(
      Json::array({listening_gateway(0),
                   {{"args", {"gateway", "stop"}}, {"stderr", "stop exploded"}, {"exit", 3}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto stopped = stop_gateway();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_NE(
      manager_log().find("[服务] openclaw gateway stop 失败，回退到本地端口清理: stop exploded"),
      std::string::npos);
}

TEST_F(GatewaySupervision, hanging_openclaw_stop_is_cut_off_and_the_gateway_ended_locally) {
  install_openclaw_service();
  set_scenario(
      Json::array({listening_gateway(0), {{"args", {"gateway", "stop"}}, {"sleep_ms", 60000}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto stopped = stop_gateway();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, "服务已停止");
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_NE(manager_log().find(fmt::format(
                "[服务] openclaw gateway stop 失败，回退到本地端口清理: 执行 openclaw 超时（{}秒）",
                gateway_timings().stop_limit.count())),
            std::string::npos)
      << manager_log();
}

// OpenClaw's answers to a saved change, as the gateway logs them.
const Json kAppliedInPlace = {
    {"stdout",
     "[reload] config change detected; evaluating reload (agents.defaults.model)\n"
     "[reload] config hot reload applied (agents.defaults.model)\n"}};
const Json kRestartsInPlace = {
    {"stdout",
     "[reload] config change detected; evaluating reload (memory.search)\n"
     "[gateway] received SIGUSR1; restarting\n"},
    {"stderr", "[reload] config change requires gateway restart (memory.search) — preparing\n"},
    {"down_ms", 700}};
const Json kReloadOff = {{"stdout",
                          "[reload] config change detected; evaluating reload (agents)\n"
                          "[reload] config reload disabled (gateway.reload.mode=off)\n"}};

Json reloading_gateway(const Json& reload) {
  return {{"args", {"gateway", "--port"}}, {"listen_after_ms", 0}, {"reload", reload}};
}

// A save as the page makes it: the stored document with one value changed.
Result<std::string> save_with(const std::string& pointer, const Json& value) {
  auto document = config::load_effective_config();
  if (!document) return fail(document.error());
  (*document)[Json::json_pointer(pointer)] = value;
  return config::save_config(*document);
}

TEST_F(GatewaySupervision, a_change_openclaw_applies_in_place_is_waited_for_and_restarts_nothing) {
  set_scenario(Json::array({reloading_gateway(kAppliedInPlace)}));
  install_gateway_config_hooks();  // as the process start-up does
  // Nothing runs yet: nothing to refresh.
  ASSERT_TRUE(save_with("/agents/defaults/model/primary", "a/one").has_value());
  (void)wait_for_gateway_refresh();
  EXPECT_EQ(manager_log().find("等待 Gateway 载入新配置"), std::string::npos);

  ASSERT_TRUE(start_gateway().has_value());
  auto pid = first_listening_pid(port());
  // Two saves in a row: the second joins the refresh of the first or follows it.
  EXPECT_EQ(save_with("/agents/defaults/model/primary", "a/two"), "配置已保存");
  EXPECT_EQ(save_with("/agents/defaults/model/primary", "a/three"), "配置已保存");
  auto refreshed = wait_for_gateway_refresh();
  EXPECT_TRUE(refreshed.has_value()) << refreshed.error() << manager_log();
  EXPECT_EQ(first_listening_pid(port()), pid);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 0u);
  EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 0u);
  EXPECT_NE(manager_log().find("[服务] Gateway 已载入新配置，无需重启"), std::string::npos)
      << manager_log();
}

// A change that OpenClaw's log never mentions was either nothing to load,
// or saved before the gateway watched its file: only a restart loads it then.
TEST_F(GatewaySupervision, an_unseen_change_restarts_the_gateway_only_where_it_was_not_watched) {
  struct Case {
    Json reload;
    std::size_t starts;
    std::string said;
  };
  const Case cases[] = {
      {Json::object(), 1, "[服务] 未见 Gateway 的配置载入记录，新配置将由 OpenClaw 自行载入"},
      {{{"unwatched", true}}, 2, "[服务] Gateway 保存时尚未开始监视配置文件，重启一次以载入新配置"},
  };
  install_gateway_config_hooks();
  int value = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.reload.dump());
    set_scenario(Json::array({reloading_gateway(test.reload), kStopWithoutService}));
    auto calls_before = calls_starting_with({"gateway", "--port"});
    ASSERT_TRUE(start_gateway().has_value()) << manager_log();
    auto before = first_listening_pid(port());
    EXPECT_EQ(save_with("/agents/defaults/model/primary", fmt::format("a/{}", ++value)),
              "配置已保存");
    ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
    EXPECT_EQ(calls_starting_with({"gateway", "--port"}) - calls_before, test.starts);
    EXPECT_EQ(first_listening_pid(port()) != before, test.starts == 2);
    EXPECT_NE(manager_log().find(test.said), std::string::npos) << manager_log();
    ASSERT_EQ(stop_gateway().value_or(""), "服务已停止");
  }
}

TEST_F(GatewaySupervision, openclaws_own_restart_is_waited_for_as_restarting_and_never_doubled) {
  set_scenario(Json::array({reloading_gateway(kRestartsInPlace)}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  auto pid = first_listening_pid(port());
  ASSERT_EQ(save_with("/memory/search/enabled", true), "配置已保存");

  // While OpenClaw restarts in place the status says so, never plainly stopped,
  // and a start asked for meanwhile brings up no second gateway.
  bool saw_restarting = false;
  std::vector<std::string> shown;
  ASSERT_TRUE(eventually([&] {
    auto status = gateway_status();
    if (!status.running) {
      shown.push_back(status.activity.value_or("stopped"));
      saw_restarting = true;
    }
    return saw_restarting;
  }));
  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(*started, fmt::format("服务已启动，PID: {}", *pid));
  ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
  for (const auto& activity : shown) EXPECT_EQ(activity, "restarting");
  EXPECT_EQ(first_listening_pid(port()), pid);
  EXPECT_EQ(read_gateway_owner()->pid, pid);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 0u);
  EXPECT_NE(manager_log().find("[服务] Gateway 已按新配置重启完成"), std::string::npos)
      << manager_log();
}

// Counts the port's outages (listening, then not) while it lives.
class OutageWatch {
 public:
  // Up or not is taken before the constructor returns: a thread slow to
  // start would otherwise miss an outage that began meanwhile.
  explicit OutageWatch(std::uint16_t port)
      : up_(!listening_pids(port).empty()), watcher_([this, port](std::stop_token stop) {
          bool up = up_;
          while (!stop.stop_requested()) {
            bool now = !listening_pids(port).empty();
            if (up && !now) ++outages_;
            up = now;
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  int outages() {
    watcher_.request_stop();
    if (watcher_.joinable()) watcher_.join();
    return outages_;
  }

 private:
  std::atomic<int> outages_{0};
  bool up_;
  std::jthread watcher_;
};

const std::string kRestartLines =
    "[reload] config change detected; evaluating reload (memory.search)\n"
    "[gateway] received SIGUSR1; restarting\n";

TEST_F(GatewaySupervision, a_restart_in_place_is_waited_for_while_it_drains_and_ended_when_hung) {
  struct Case {
    const char* name;
    Json rule;
    std::size_t starts;
    std::string said;
  };
  // Past the listen bound but within the drain budget of the quick timings.
  auto draining = reloading_gateway(
      {{"stdout", kRestartLines},
       {"stderr",
        "[reload] config change requires gateway restart (memory.search) — deferring until 1 "
        "operation(s) complete\n"},
       {"down_ms", 2200}});
  // A plug-in whose clean-up never ends: the port stays closed, and the
  // process only goes by force.
  auto hung = reloading_gateway({{"stdout", kRestartLines},
                                 {"stderr",
                                  "[plugins] Plugin telegram forced retirement after 3000ms: 1 "
                                  "still-running call(s); resource cleanup remains pending.\n"},
                                 {"down_ms", 600000}});
  hung["ignore_term"] = true;
  const Case cases[] = {
      {"draining", draining, 1, "[服务] Gateway 已按新配置重启完成"},
      {"hung", hung, 2, "未恢复监听，结束它并重启一次"},
  };
  install_gateway_config_hooks();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    set_scenario(Json::array({test.rule}));
    auto starts_before = calls_starting_with({"gateway", "--port"});
    ASSERT_TRUE(start_gateway().has_value()) << manager_log();
    auto before = first_listening_pid(port());
    OutageWatch watch(port());
    ASSERT_EQ(save_with("/memory/search/enabled", std::string(test.name) == "hung"), "配置已保存");
    auto refreshed = wait_for_gateway_refresh();
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error() << manager_log();
    EXPECT_EQ(watch.outages(), 1);
    auto after = first_listening_pid(port());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after != before, test.starts == 2);
    EXPECT_EQ(read_gateway_owner()->pid, after);
    EXPECT_EQ(calls_starting_with({"gateway", "--port"}) - starts_before, test.starts);
    // The hung gateway is ended directly: OpenClaw's stop would not find it.
    EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 0u);
    EXPECT_FALSE(gateway_status().activity.has_value());
    EXPECT_NE(manager_log().find(test.said), std::string::npos) << manager_log();
    ASSERT_EQ(stop_gateway().value_or(""), "服务已停止");
  }
}

TEST_F(GatewaySupervision, a_change_of_listener_is_one_restart_by_the_manager_and_one_outage) {
  // OpenClaw, as it does, answers only after its debounce; the manager's
  // restart is under way by then.
  set_scenario(Json::array({reloading_gateway(
      {{"debounce_ms", 400},
       {"stdout",
        "[reload] config change detected; evaluating reload (gateway.bind)\n"
        "[gateway] received SIGUSR1; restarting\n"},
       {"stderr", "[reload] config change requires gateway restart (gateway.bind) — preparing\n"},
       {"down_ms", 600}})}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  auto before = first_listening_pid(port());
  OutageWatch watch(port());
  ASSERT_EQ(save_with("/gateway/bind", "lan"), "配置已保存");
  ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
  // The new process would have restarted in place too, had it taken the
  // save for a change.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(watch.outages(), 1);
  auto after = first_listening_pid(port());
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after, before);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);
  EXPECT_NE(manager_log().find("监听地址改变，由管理器重启一次 Gateway"), std::string::npos)
      << manager_log();
  EXPECT_EQ(manager_log().find("要换新进程才生效"), std::string::npos) << manager_log();
}

// 2026.5 may name the listener among the changes of a later save, having
// compared with the file as its watcher first saw it: a restart in place
// then needs no second restart where the gateway was launched on the
// listener the file asks for, and one where the file changed it since.
TEST_F(GatewaySupervision, a_restart_in_place_that_names_the_listener_restarts_only_a_stale_one) {
  struct Case {
    const char* name;
    bool edited_by_hand;
    std::size_t starts;
    std::string said;
  };
  const Case cases[] = {
      {"launched on it", false, 1, "[服务] Gateway 已按新配置重启完成，监听地址与配置一致"},
      {"changed by hand", true, 2, "监听地址要换新进程才生效，重启一次"},
  };
  install_gateway_config_hooks();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    set_scenario(Json::array(
        {reloading_gateway({{"stdout",
                             "[reload] config change detected; evaluating reload (gateway.bind, "
                             "gateway.customBindHost, memory.search)\n"
                             "[gateway] received SIGUSR1; restarting\n"},
                            {"stderr",
                             "[reload] config change requires gateway restart (gateway.bind, "
                             "gateway.customBindHost, memory.search) — preparing\n"},
                            {"down_ms", 600}}),
         kStopWithoutService}));
    auto starts_before = calls_starting_with({"gateway", "--port"});
    if (!test.edited_by_hand) {
      ASSERT_EQ(save_with("/gateway/bind", "lan"), "配置已保存");
    }
    ASSERT_TRUE(start_gateway().has_value()) << manager_log();
    if (test.edited_by_hand) {
      auto mark = mark_gateway_logs();
      auto document = config::load_openclaw_config();
      ASSERT_TRUE(document.has_value());
      (*document)["gateway"]["bind"] = "lan";
      (*document)["memory"]["search"]["enabled"] = true;
      ASSERT_TRUE(config::write_openclaw_config(*document).has_value());
      ASSERT_TRUE(
          refresh_gateway_after_config_change("Memory 配置", mark, {.config = true}).has_value());
    } else {
      ASSERT_EQ(save_with("/memory/search/enabled", true), "配置已保存");
    }
    ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
    EXPECT_EQ(calls_starting_with({"gateway", "--port"}) - starts_before, test.starts);
    EXPECT_NE(manager_log().find(test.said), std::string::npos) << manager_log();
    ASSERT_EQ(stop_gateway().value_or(""), "服务已停止");
    auto reset = config::load_openclaw_config();
    ASSERT_TRUE(reset.has_value());
    (*reset)["gateway"].erase("bind");
    ASSERT_TRUE(config::write_openclaw_config(*reset).has_value());
  }
}

TEST_F(GatewaySupervision, a_failed_restart_is_shown_with_its_reason_until_the_next_run) {
  // The first gateway hangs in its restart in place; the one the manager
  // starts instead fails.
  auto marker = (home() / "launched").string();
  auto hung = reloading_gateway({{"stdout", kRestartLines}, {"down_ms", 600000}});
  hung["unless_exists"] = marker;
  hung["create_file"] = marker;
  set_scenario(Json::array(
      {hung, {{"args", {"gateway", "--port"}}, {"stderr", "bind failed: boom\n"}, {"exit", 1}}}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  ASSERT_EQ(save_with("/memory/search/enabled", true), "配置已保存");
  auto refreshed = wait_for_gateway_refresh();
  ASSERT_FALSE(refreshed.has_value());
  auto status = gateway_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.activity, "failed");
  ASSERT_TRUE(status.failure.has_value());
  EXPECT_EQ(*status.failure, refreshed.error());
  EXPECT_NE(status.failure->find("bind failed: boom"), std::string::npos) << *status.failure;
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);

  // The user's stop (or start, or restart) is the answer: the state goes.
  EXPECT_TRUE(stop_gateway().has_value());
  EXPECT_FALSE(gateway_status().activity.has_value());
}

TEST_F(GatewaySupervision, a_silent_gateway_no_refresh_watches_reads_as_failed_past_the_bound) {
  // A restart in place that began before this run of the manager: the
  // recorded gateway lives and listens nowhere, and no refresh bounds it.
  set_scenario(Json::array({listening_gateway(600000), kStopWithoutService}));
  ASSERT_TRUE(start_silent_recorded_gateway().has_value());

  EXPECT_EQ(gateway_status().activity, "restarting");
  std::optional<std::string> failure;
  EXPECT_TRUE(eventually([&] {
    auto status = gateway_status();
    failure = status.failure;
    return status.activity == "failed";
  }));
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("未重新监听端口 " + std::to_string(port())), std::string::npos)
      << *failure;

  EXPECT_TRUE(stop_gateway().has_value());
  EXPECT_FALSE(gateway_status().activity.has_value());
}

TEST_F(GatewaySupervision, a_start_shows_as_starting_until_it_listens) {
  set_scenario(Json::array({listening_gateway(600)}));
  auto started = std::async(std::launch::async, [] { return start_gateway(); });
  std::set<std::string> shown;
  while (started.wait_for(10ms) != std::future_status::ready) {
    auto status = gateway_status();
    if (!status.running) shown.insert(status.activity.value_or("stopped"));
  }
  ASSERT_TRUE(started.get().has_value());
  EXPECT_EQ(shown, std::set<std::string>{"starting"});
  EXPECT_FALSE(gateway_status().activity.has_value());
}

TEST_F(GatewaySupervision, a_stop_the_release_refuses_is_not_asked_again) {
  // Asked while OpenClaw's own service is installed, a release run with
  // the manager's state folder refuses all the same.
  install_openclaw_service();
  set_scenario(Json::array(
      {listening_gateway(0),
       {{"args", {"gateway", "stop"}},
        {"stderr", "Error: service management skipped: non-default state dir or config path\n"},
        {"exit", 1}}}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(start_gateway().has_value()) << manager_log();
    EXPECT_EQ(stop_gateway().value_or(""), "服务已停止");
    EXPECT_TRUE(listening_pids(port()).empty());
  }
  EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 1u);
}

TEST_F(GatewaySupervision,
       with_reload_off_the_manager_restarts_once_and_the_save_does_not_deadlock) {
  // The restart's start takes the configuration lock that the save held.
  write_config(Json{{"gateway", {{"port", port()}, {"reload", {{"mode", "off"}}}}}});
  set_scenario(Json::array({reloading_gateway(kReloadOff), kStopWithoutService}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  auto before = first_listening_pid(port());
  EXPECT_EQ(save_with("/agents/defaults/model/primary", "a/two"), "配置已保存");
  ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
  auto after = first_listening_pid(port());
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after, before);
  EXPECT_EQ(read_gateway_owner()->pid, after);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 0u);
}

TEST_F(GatewaySupervision, a_changed_env_file_is_read_by_one_new_gateway_process) {
  // OpenClaw's reload watches openclaw.json only, and even its restart in
  // place keeps the environment its process started with.
  set_scenario(Json::array({reloading_gateway(kAppliedInPlace), kStopWithoutService}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  auto before = first_listening_pid(port());
  ASSERT_TRUE(config::run_config_transaction({.label = "渠道配置"}, [&](config::ConfigEdit& edit) {
    edit.after_save([&] {
      temp_->write(state_dir() / "env", "TELEGRAM_BOT_TOKEN=2\n");
      return ok();
    });
    return ok();
  }));
  ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
  auto after = first_listening_pid(port());
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after, before);
  EXPECT_EQ(read_gateway_owner()->pid, after);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);
  EXPECT_NE(manager_log().find("[服务] 环境变量文件已改变，重启一次 Gateway 以读取"),
            std::string::npos)
      << manager_log();
}

TEST_F(GatewaySupervision,
       a_refused_file_fails_the_refresh_not_the_save_and_manager_settings_refresh_nothing) {
  set_scenario(Json::array({reloading_gateway(
      {{"stdout",
        "[reload] config change detected; evaluating reload (gateway.port)\n"
        "[reload] config reload skipped (invalid config): gateway.port: Expected number\n"}})}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  auto before = manager_log();

  // Keep-awake is the manager's alone: no refresh at all.
  EXPECT_EQ(save_with("/meta/manager/fileLocks/enabled", false), "配置已保存");
  (void)wait_for_gateway_refresh();
  EXPECT_EQ(manager_log().find("等待 Gateway 载入新配置"), std::string::npos) << manager_log();

  EXPECT_EQ(save_with("/tools/profile", "coding"), "配置已保存");
  auto refreshed = wait_for_gateway_refresh();
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_NE(refreshed.error().find("OpenClaw 拒绝载入新配置"), std::string::npos)
      << refreshed.error();
  EXPECT_NE(manager_log().find("[服务] 配置已保存，但 Gateway 刷新失败: OpenClaw 拒绝载入新配置"),
            std::string::npos)
      << manager_log();
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
}

TEST_F(GatewaySupervision, reload_news_reads_both_releases_lines) {
  struct Case {
    std::string out, err;
    bool detected, applied, restarting, back, left;
  };
  const std::vector<Case> cases = {
      // 2026.5: a change that needs nothing only says that it saw it.
      {"\x1b[36m[reload]\x1b[39m \x1b[36mconfig change detected; evaluating reload "
       "(agents)\x1b[39m\n",
       "", true, false, false, false, false},
      // 2026.9: applied in place.
      {"[reload] config change detected; evaluating reload (agents.defaults.model)\n"
       "[reload] config hot reload applied (agents.defaults.model)\n",
       "", true, true, false, false, false},
      // 2026.9: a restart in place, still draining, then back.
      {"[reload] config change detected; evaluating reload (memory.search)\n",
       "[reload] config change requires gateway restart (memory.search) — deferring until 1 "
       "operation(s) complete\n",
       true, false, true, false, false},
      {"[reload] config change detected; evaluating reload (memory.search)\n"
       "[gateway] received SIGUSR2; restarting\n"
       "[gateway] restart mode: in-process restart (OPENCLAW_NO_RESPAWN)\n"
       "[gateway] http server listening (14 plugins: …; 13.4s)\n",
       "", true, false, true, true, false},
      // 2026.5's restart in place that could not start the gateway again.
      {"[reload] config change detected; evaluating reload (gateway.auth)\n"
       "[gateway] received SIGUSR1; restarting\n"
       "[gateway] startup failed: config changed since last load. Process will stay alive\n",
       "", true, false, true, false, true},
      // A listener line before the restart is the earlier start's.
      {"[reload] config change detected; evaluating reload (agents)\n"
       "[gateway] http server listening (6 plugins)\n",
       "", true, false, false, false, false},
      // The outcome of an earlier save's reload, written late, before this
      // save's change was seen: not this save's answer.
      {"[reload] config hot reload applied (agents.defaults.model)\n"
       "[gateway] received SIGUSR1; restarting\n",
       "", false, false, false, false, false},
      {"[reload] config hot reload applied (agents.defaults.model)\n"
       "[reload] config change detected; evaluating reload (memory.search)\n",
       "", true, false, false, false, false},
      // Left to the manager.
      {"[reload] config change detected; evaluating reload (agents)\n"
       "[reload] config reload disabled (gateway.reload.mode=off)\n",
       "", true, false, false, false, true},
      {"[reload] config change detected; evaluating reload (gateway.bind)\n",
       "[reload] config reload requires gateway restart; hot mode ignoring (gateway.bind)\n", true,
       false, false, false, true},
  };
  for (const auto& c : cases) {
    auto news = read_reload_news(c.out, c.err);
    EXPECT_EQ(news.detected, c.detected) << c.out << c.err;
    EXPECT_EQ(news.applied, c.applied) << c.out << c.err;
    EXPECT_EQ(news.restarting, c.restarting) << c.out << c.err;
    EXPECT_EQ(news.back, c.back) << c.out << c.err;
    EXPECT_EQ(news.left_to_manager, c.left) << c.out << c.err;
  }
  // Work that 2026.9 drains before its restart: it gets the drain budget
  // until OpenClaw says that the drain is over.
  const std::string deferred =
      "[reload] config change requires gateway restart (memory.search) — deferring until 2 "
      "gateway operation(s) complete\n";
  const std::string detected = "[reload] config change detected; evaluating reload (memory)\n";
  struct Drain {
    std::string out, err;
    bool draining;
  };
  const Drain drains[] = {
      {detected, deferred, true},
      {detected, "[reload] restart still deferred after 30000ms with 1 active operation(s)\n",
       true},
      {detected + "[reload] all operations and replies completed; restarting gateway now\n",
       deferred, false},
      {detected,
       deferred + "[reload] restart timeout after 300000ms with 1 still active; forcing restart\n",
       false},
      {detected, "[reload] config change requires gateway restart (memory.search) — preparing\n",
       false},
  };
  for (const auto& d : drains)
    EXPECT_EQ(read_reload_news(d.out, d.err).draining, d.draining) << d.out << d.err;
  // A restart for where the gateway listens, which a restart in place keeps.
  const std::string seen = "[reload] config change detected; evaluating reload (gateway)\n";
  EXPECT_TRUE(read_reload_news(seen,
                               "[reload] config change requires gateway restart "
                               "(gateway.bind, gateway.customBindHost)\n")
                  .listener_changed);
  EXPECT_FALSE(read_reload_news(seen,
                                "[reload] config change requires gateway restart "
                                "(memory.search) — preparing\n")
                   .listener_changed);
  auto invalid = read_reload_news(
      "", "\x1b[33m[reload] config reload skipped (invalid config): gateway.port: bad\x1b[39m\n");
  EXPECT_EQ(invalid.invalid, "[reload] config reload skipped (invalid config): gateway.port: bad");
}

TEST_F(GatewaySupervision, openclaws_stop_gets_force_when_the_release_asks_for_it) {
  install_openclaw_service();
  set_scenario(Json::array({listening_gateway(0),
                            {{"args", {"gateway", "stop", "--force"}}, {"stdout", "Stopped.\n"}},
                            {{"args", {"gateway", "stop"}},
                             {"stderr",
                              "This stops the operator's running gateway service. … or re-run "
                              "with --force if you really mean it.\n"},
                             {"exit", 1}}}));
  ASSERT_TRUE(start_gateway().has_value());
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_EQ(calls_starting_with({"gateway", "stop"}), 2u);
  EXPECT_EQ(calls_starting_with({"gateway", "stop", "--force"}), 1u);
  EXPECT_NE(manager_log().find("[服务] openclaw gateway stop: Stopped."), std::string::npos)
      << manager_log();
}

TEST_F(GatewaySupervision, service_commands_run_one_background_job_at_a_time) {
  set_scenario(Json::array({listening_gateway(300)}));
  EXPECT_EQ(start_service(), "服务正在后台继续启动，我会继续等待它就绪。");
  EXPECT_EQ(start_service(), "服务正在后台启动，请稍候。");
  EXPECT_EQ(restart_service(), "服务正在后台继续启动，请稍候。");
  auto job = gateway_start_slot().last();
  ASSERT_TRUE(job.has_value());
  job->wait();
  ASSERT_TRUE(manager_log_eventually_holds("[服务] 后台启动完成: 服务已启动，PID: "));
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  auto status = get_service_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->running);
  EXPECT_EQ(status->pid, read_gateway_owner()->pid);
}

TEST_F(GatewaySupervision, waiting_on_the_service_job_answers_how_the_start_ended) {
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  ASSERT_EQ(start_service(), "服务正在后台继续启动，我会继续等待它就绪。");
  auto started = wait_service_job();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(started->starts_with("服务已启动")) << *started;

  // Without the managed runtime the start fails at once, and the wait hands on its error.
  ASSERT_TRUE(stop_gateway().has_value());
  std::filesystem::remove(shell::managed_entry_script());
  ASSERT_EQ(start_service(), "服务正在后台继续启动，我会继续等待它就绪。");
  auto failed = wait_service_job();
  ASSERT_FALSE(failed.has_value()) << *failed;
  EXPECT_TRUE(failed.error().starts_with("托管运行时不完整，无法启动")) << failed.error();
  // Asked again, it answers the same ended job.
  EXPECT_EQ(wait_service_job().error(), failed.error());
}

TEST_F(GatewaySupervision, autostart_replaces_a_foreign_listener_and_then_finds_its_own_running) {
  set_scenario(Json::array({listening_gateway(0)}));
  auto foreign = start_foreign_listener(port());
  ASSERT_EQ(first_listening_pid(port()), foreign);

  EXPECT_EQ(run_autostart_service(), 0);
  EXPECT_NE(manager_log().find("[服务] 开机自启动完成: 服务已启动，PID: "), std::string::npos)
      << manager_log();
  EXPECT_FALSE(platform::is_process_alive(foreign));
  auto own = first_listening_pid(port());

  EXPECT_EQ(run_autostart_service(), 0);
  EXPECT_NE(manager_log().find("[服务] 开机自启动完成: 服务已在运行中"), std::string::npos);
  EXPECT_EQ(first_listening_pid(port()), own);
  EXPECT_EQ(calls_starting_with({"gateway", "--port", std::to_string(port()), "--foreign"}), 1u);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);  // the foreign one and ours
}

TEST_F(GatewaySupervision, stop_service_forwards_its_lines_to_the_window) {
  test::ScopedRecordingWindow window;
  set_scenario(Json::array({kStopWithoutService}));
  EXPECT_EQ(stop_service(), "服务未在运行");
  auto events = window->wait_for(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "service:log");
  auto first = events[0].payload["line"].is_string() ? events[0].payload["line"]
                                                     : events[0].payload["lines"][0];
  EXPECT_TRUE(first.get<std::string>().ends_with("] [服务] 开始停止 OpenClaw 服务")) << first;
}

TEST_F(GatewaySupervision, another_program_on_the_port_is_named_and_left_running_unless_ours) {
  auto server = home() / "bin" / "http-server";
  std::filesystem::create_directories(server.parent_path());
  std::filesystem::create_symlink(QUENLOW_BINARY_DIR "/fake-openclaw", server);
  set_scenario(
      Json::array({{{"args", {"serve"}}, {"grandchild_ms", 600000}, {"listen_after_ms", 0}},
                   kStopWithoutService,
                   listening_gateway(0)}));
  auto other = start_listener(server, {"serve", "--port", std::to_string(port())}, port());
  ASSERT_EQ(first_listening_pid(port()), other);
  auto child = calls().front()["grandchild_pid"].get<platform::ProcessId>();

  // Every way of freeing the port refuses, names the program and ends nothing.
  auto refusal =
      fmt::format("端口 {} 被其他程序占用（PID {}: http-server），未结束该进程", port(), other);
  auto stopped = stop_gateway();
  ASSERT_FALSE(stopped.has_value()) << *stopped;
  EXPECT_EQ(stopped.error(), refusal);
  auto started = start_gateway();
  ASSERT_FALSE(started.has_value()) << *started;
  EXPECT_EQ(started.error(), refusal);
  EXPECT_EQ(run_autostart_service(), 0);
  EXPECT_NE(manager_log().find("[服务] 开机自启动失败: " + refusal), std::string::npos);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 0u);
  EXPECT_TRUE(platform::is_process_alive(other));
  EXPECT_TRUE(platform::is_process_alive(child));

  // The process of the owner record is the gateway, whatever it runs: it goes with its tree.
  ASSERT_TRUE(write_gateway_owner(port(), other).has_value());
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_TRUE(test::process_gone_soon(static_cast<int>(other)));
  EXPECT_TRUE(test::process_gone_soon(static_cast<int>(child)));
}

TEST_F(GatewaySupervision, stop_waits_for_a_start_in_flight_and_ends_what_it_started) {
  set_scenario(Json::array({listening_gateway(500), kStopWithoutService}));
  ASSERT_EQ(start_service(), "服务正在后台继续启动，我会继续等待它就绪。");
  EXPECT_EQ(stop_service(), "服务已停止");
  auto job = gateway_start_slot().last();
  ASSERT_TRUE(job.has_value());
  EXPECT_TRUE(job->finished());
  EXPECT_TRUE(listening_pids(port()).empty());
}

TEST_F(GatewaySupervision, a_start_asked_for_while_the_files_change_waits_for_the_stop_to_let_go) {
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  std::optional<JobHandle> job;
  {
    auto held = stop_gateway_and_hold();
    start_service();
    job = gateway_start_slot().last();
    ASSERT_TRUE(job.has_value());
    // Whatever replaces the files meanwhile, no gateway is launched from them.
    EXPECT_FALSE(job->wait_for(std::chrono::milliseconds(500)));
    EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 0u);
  }
  job->wait();
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  EXPECT_FALSE(listening_pids(port()).empty());
}

TEST_F(GatewaySupervision, stop_during_a_refresh_ends_what_the_refresh_restarted) {
  // Reload mode "off": the refresh restarts the gateway, and a stop meanwhile
  // has the last word.
  write_config(Json{{"gateway", {{"port", port()}, {"reload", {{"mode", "off"}}}}}});
  set_scenario(Json::array({listening_gateway(300), kStopWithoutService}));
  ASSERT_TRUE(start_gateway().has_value());
  ASSERT_TRUE(refresh_gateway_after_config_change("通用配置").has_value());
  ASSERT_TRUE(eventually([&] { return calls_starting_with({"gateway", "--port"}) == 2; }));
  EXPECT_EQ(stop_service(), "服务已停止");
  EXPECT_TRUE(wait_for_gateway_refresh().has_value());
  EXPECT_TRUE(listening_pids(port()).empty());
}

TEST_F(GatewaySupervision, refresh_after_a_stop_that_ran_meanwhile_starts_nothing) {
  install_openclaw_service();
  write_config(Json{{"gateway", {{"port", port()}, {"reload", {{"mode", "off"}}}}}});
  set_scenario(Json::array({listening_gateway(0),
                            {{"args", {"gateway", "stop"}},
                             {"stdout", "Gateway service disabled.\n"},
                             {"sleep_ms", 500}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto stop = std::async(std::launch::async, [] { return stop_service(); });
  ASSERT_TRUE(eventually([&] { return calls_starting_with({"gateway", "stop"}) == 1; }));
  EXPECT_TRUE(refresh_gateway_after_config_change("通用配置").has_value());
  EXPECT_EQ(stop.get(), "服务已停止");
  EXPECT_TRUE(wait_for_gateway_refresh().has_value());
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
}

}  // namespace
}  // namespace qm::commands::service
