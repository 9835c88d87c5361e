// Start, stop, restart, refresh, status and the autostart run against the
// fake `openclaw` acting as the gateway.
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "commands/config/store/config_commands.h"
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

  // A refresh that an earlier test made no longer counts as recent: the next
  // one runs instead of being skipped.
  void outwait_earlier_refreshes() { std::this_thread::sleep_for(gateway_timings().refresh_quiet); }

  // OpenClaw's own service installed, as `openclaw gateway install` leaves
  // it: the stop asks `openclaw gateway stop` first also for the manager's
  // own gateway.
  void install_openclaw_service() {
    auto unit = home() / ".config" / "systemd" / "user" / "openclaw-gateway.service";
    std::filesystem::create_directories(unit.parent_path());
    std::ofstream(unit) << "[Service]\nExecStart=/bin/true\n";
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
    auto pid = platform::launch_detached({.program = home() / ".local" / "bin" / "openclaw",
                                          .args = {"gateway", "--port", std::to_string(port())},
                                          .environment = platform::current_environment()});
    ASSERT_TRUE(pid.has_value()) << pid.error();
    adopt(*pid);
    ASSERT_TRUE(write_gateway_owner(port(), *pid).has_value());
    ASSERT_TRUE(listening_pids(port()).empty());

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
                gateway_timings().stop_limit_seconds)),
            std::string::npos)
      << manager_log();
}

TEST_F(GatewaySupervision, refresh_restarts_a_running_gateway_once_per_burst_of_saves) {
  outwait_earlier_refreshes();
  set_scenario(Json::array(
      {listening_gateway(0), {{"args", {"gateway", "restart"}}, {"stdout", "Restarted.\n"}}}));
  // Nothing runs yet: nothing to refresh.
  ASSERT_TRUE(refresh_gateway_after_config_change("通用配置").has_value());
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 0u);

  ASSERT_TRUE(start_gateway().has_value());
  ASSERT_TRUE(refresh_gateway_after_config_change("通用配置").has_value());
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 1u);
  EXPECT_NE(
      manager_log().find("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置: Restarted."),
      std::string::npos);

  // Within the quiet time after a refresh a further one is skipped; after it, it runs.
  auto quiet = gateway_timings().refresh_quiet;
  std::this_thread::sleep_for(quiet * 2 / 5);
  ASSERT_TRUE(refresh_gateway_after_config_change("渠道配置").has_value());
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 1u);

  std::this_thread::sleep_for(quiet);
  ASSERT_TRUE(refresh_gateway_after_config_change("渠道配置").has_value());
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 2u);
}

TEST_F(GatewaySupervision, refresh_falls_back_to_a_local_restart_when_openclaw_has_no_service) {
  outwait_earlier_refreshes();
  set_scenario(
      Json::array({listening_gateway(0),
                   kStopWithoutService,
                   {{"args", {"gateway", "restart"}}, {"stdout", "Gateway service disabled.\n"}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto before = first_listening_pid(port());
  ASSERT_TRUE(refresh_gateway_after_config_change("通用配置").has_value());
  auto after = first_listening_pid(port());
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after, before);
  EXPECT_EQ(read_gateway_owner()->pid, after);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);
}

TEST_F(GatewaySupervision, saving_the_configuration_refreshes_the_running_gateway) {
  outwait_earlier_refreshes();
  set_scenario(Json::array({listening_gateway(0), {{"args", {"gateway", "restart"}}}}));
  install_gateway_config_hooks();  // as the process start-up does
  ASSERT_TRUE(start_gateway().has_value());
  auto saved = config::save_config(Json{{"gateway", {{"port", port()}, {"mode", "local"}}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(calls_starting_with({"gateway", "restart"}), 1u);
  EXPECT_NE(manager_log().find("[服务] 通用配置 已保存，正在刷新运行中的 Gateway 配置"),
            std::string::npos);
  EXPECT_NE(manager_log().find("[服务] 已通过 openclaw gateway restart 刷新 Gateway 配置\n"),
            std::string::npos);
}

TEST_F(GatewaySupervision, save_whose_refresh_falls_back_to_a_local_start_does_not_deadlock) {
  outwait_earlier_refreshes();
  // The fallback start takes the configuration lock that the save held.
  set_scenario(Json::array(
      {listening_gateway(0),
       kStopWithoutService,
       {{"args", {"gateway", "restart"}}, {"stdout", "Gateway service not loaded.\n"}}}));
  install_gateway_config_hooks();
  ASSERT_TRUE(start_gateway().has_value());
  auto before = first_listening_pid(port());
  auto saved = config::save_config(Json{{"gateway", {{"port", port()}, {"mode", "local"}}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, "配置已保存");
  EXPECT_NE(first_listening_pid(port()), before);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);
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
  outwait_earlier_refreshes();
  // OpenClaw's restart takes a while, then finds no service of its own: the
  // refresh falls back to a local restart.
  set_scenario(Json::array({listening_gateway(0),
                            kStopWithoutService,
                            {{"args", {"gateway", "restart"}},
                             {"stdout", "Gateway service disabled.\n"},
                             {"sleep_ms", 500}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto refresh = std::async(std::launch::async,
                            [] { return refresh_gateway_after_config_change("通用配置"); });
  ASSERT_TRUE(eventually([&] { return calls_starting_with({"gateway", "restart"}) == 1; }));
  EXPECT_EQ(stop_service(), "服务已停止");
  EXPECT_TRUE(refresh.get().has_value());
  EXPECT_TRUE(listening_pids(port()).empty());
}

TEST_F(GatewaySupervision, refresh_after_a_stop_that_ran_meanwhile_starts_nothing) {
  install_openclaw_service();
  set_scenario(
      Json::array({listening_gateway(0),
                   {{"args", {"gateway", "stop"}},
                    {"stdout", "Gateway service disabled.\n"},
                    {"sleep_ms", 500}},
                   {{"args", {"gateway", "restart"}}, {"stdout", "Gateway service disabled.\n"}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto stop = std::async(std::launch::async, [] { return stop_service(); });
  ASSERT_TRUE(eventually([&] { return calls_starting_with({"gateway", "stop"}) == 1; }));
  EXPECT_TRUE(refresh_gateway_after_config_change("通用配置").has_value());
  EXPECT_EQ(stop.get(), "服务已停止");
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
}

}  // namespace
}  // namespace qm::commands::service
