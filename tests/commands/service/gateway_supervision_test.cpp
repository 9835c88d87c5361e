// Start, stop, restart, status and the autostart run against the fake
// `openclaw` acting as the gateway.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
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
#include "platform/process_table.h"
#include "support/gateway_supervision.h"
#include "support/log_capture.h"
#include "support/recording_window.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {
namespace {

using namespace std::chrono_literals;
using GatewaySupervision = test::GatewaySupervision;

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
  EXPECT_NE(manager_log().find(fmt::format("[服务] 结束管理器启动的 Gateway 进程 {}（端口 {}）",
                                           *listener, port())),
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

TEST_F(GatewaySupervision, gateway_that_crashes_gives_the_time_out_with_the_lines_that_say_why) {
  struct Case {
    std::string err;
    std::string shown;
  };
  const Case cases[] = {
      {"Error: first\n\nError: second\n", "Error: first | Error: second"},
      // OpenClaw colours its lines for a terminal and says much before why.
      {"\x1b[35m[gateway]\x1b[39m loading configuration…\n"
       "\x1b[35m[gateway]\x1b[39m resolving authentication…\n"
       "\x1b[31mGateway failed to start: another OpenClaw process owns gateway-lifecycle\x1b[39m\n"
       "\x1b[2m  pid 4242 since 10:00\x1b[22m\n",
       "Gateway failed to start: another OpenClaw process owns gateway-lifecycle"},
  };
  auto err_log = state_dir() / "logs" / "gateway.err.log";
  std::filesystem::create_directories(err_log.parent_path());
  // Something else of the user's put a link at the output's name (a FIFO
  // there is refused alike: AppendFile's own test).
  auto victim = home() / "victim.txt";
  std::ofstream(victim) << "kept\n";
  std::filesystem::create_symlink(victim, err_log.parent_path() / "gateway.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // What an earlier gateway wrote is no word of this launch's, nor is an
    // error log put at the name after the launch.
    std::ofstream(err_log) << "20:19:57 [telegram] setMyCommands failed: network error\n";
    auto launched = calls_starting_with({"gateway", "--port"});
    set_scenario(Json::array({{{"args", {"gateway", "--port"}},
                               {"stdout", "out\n"},
                               {"stderr", c.err},
                               {"sleep_ms", 1000},
                               {"exit", 1}}}));
    auto replace = std::async(std::launch::async, [&] {
      for (int i = 0; i < 200 && calls_starting_with({"gateway", "--port"}) == launched; ++i)
        std::this_thread::sleep_for(20ms);
      std::filesystem::rename(err_log, err_log.parent_path() / "moved.log");
      std::ofstream(err_log) << "Error: planted\n";
    });
    EXPECT_EQ(failed_start().text, "服务启动超时（N秒），gateway.err.log: " + c.shown);
    replace.get();
    EXPECT_FALSE(std::filesystem::exists(owner_file()));
  }
  EXPECT_EQ(test::read_text(victim), "kept\n");
  EXPECT_NE(manager_log().find("无法写入 " + (err_log.parent_path() / "gateway.log").string() +
                               "，Gateway 的输出将被丢弃: Too many levels of symbolic links"),
            std::string::npos)
      << manager_log();
  // The whole tail, without the colours, is in the log.
  EXPECT_NE(manager_log().find("[gateway] resolving authentication… | Gateway failed to start"),
            std::string::npos)
      << manager_log();
}

TEST_F(GatewaySupervision, gateway_alive_but_never_listening_is_named_in_the_time_out) {
  set_scenario(Json::array({{{"args", {"gateway", "--port"}}, {"sleep_ms", 60000}}}));
  // An earlier gateway's words stay unquoted, and the process is named instead.
  auto err_log = state_dir() / "logs" / "gateway.err.log";
  std::filesystem::create_directories(err_log.parent_path());
  std::ofstream(err_log) << "Error: an earlier gateway failed\n";
  auto failed = failed_start();
  ASSERT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  auto pid = calls().back()["pid"].get<platform::ProcessId>();
  EXPECT_EQ(
      failed.text,
      fmt::format(
          "服务启动超时（N秒），后台进程仍在运行但端口未就绪（PID: {}），请检查 gateway.err.log",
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

// A gateway the status has already found hung (alive and listening nowhere
// past the bound of a restart in place) is replaced at once, not waited for
// again.
TEST_F(GatewaySupervision, a_gateway_found_hung_is_replaced_without_a_second_wait) {
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  auto hung = start_gateway_script("sleep 600\n");
  ASSERT_TRUE(hung.has_value());
  plant_owner_record(*hung);
  EXPECT_TRUE(eventually([&] { return gateway_status().failure_cause == "restart"; }));

  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(manager_log().find("等待它监听端口"), std::string::npos) << manager_log();
  EXPECT_NE(manager_log().find(fmt::format("[服务] Gateway 进程 {} 未在时限内监听端口", *hung)),
            std::string::npos)
      << manager_log();
  EXPECT_TRUE(eventually([&] { return !platform::is_process_alive(*hung); }));
  EXPECT_TRUE(gateway_status().running);
}

TEST_F(GatewaySupervision, a_start_shows_as_starting_until_it_listens) {
  set_scenario(Json::array({listening_gateway(600)}));
  auto started = std::async(std::launch::async, [] { return start_gateway(); });
  std::set<std::string> shown;
  bool begun = false;
  bool recorded_while_starting = false;
  while (started.wait_for(10ms) != std::future_status::ready) {
    auto status = gateway_status();
    // A look before the start's thread got under way (a busy machine may
    // hold it back) finds nothing started yet.
    begun = begun || status.activity == "starting";
    if (begun && !status.running) shown.insert(status.activity.value_or("stopped"));
    // Written at the launch, for every other run of the manager to see.
    auto record = read_gateway_owner();
    recorded_while_starting = recorded_while_starting || (record && record->listening == false);
  }
  ASSERT_TRUE(started.get().has_value());
  EXPECT_EQ(shown, std::set<std::string>{"starting"});
  EXPECT_TRUE(recorded_while_starting);
  EXPECT_EQ(read_gateway_owner()->listening, true);
  EXPECT_FALSE(gateway_status().activity.has_value());
}

// A look on a busy machine: it finds the launch silent, and the start has
// returned by the time the look judges it (here it is held that long, until
// the launch is older than a start waits for one).
TEST_F(GatewaySupervision, a_look_begun_during_a_start_reads_starting_however_long_it_takes) {
  // A start that waits a little past the gateway's listen: the look is held
  // no longer than that.
  auto timings = gateway_timings();
  timings.readiness_limit = 300ms;
  set_gateway_timings(timings);
  set_scenario(Json::array({listening_gateway(100)}));
  auto started = std::async(std::launch::async, [] { return start_gateway(); }).share();
  std::optional<platform::ProcessId> held;
  auto looking = std::this_thread::get_id();
  pause_status_looks_for_tests([&](const std::optional<OwnGateway>& own) {
    if (held || !own || own->listens() || std::this_thread::get_id() != looking) return;
    held = own->pid;
    started.wait();
    if (auto usage = platform::process_usage(own->pid); usage && usage->started_at)
      std::this_thread::sleep_until(*usage->started_at + gateway_timings().readiness_limit);
  });
  std::optional<GatewayStatus> look;
  while (!held && started.wait_for(5ms) != std::future_status::ready) look = gateway_status();
  pause_status_looks_for_tests(nullptr);
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(started.get().has_value());
  EXPECT_EQ(look->activity, "starting") << look->failure.value_or("");
  EXPECT_TRUE(gateway_status().running);
}

TEST_F(GatewaySupervision, a_start_by_another_run_reads_as_starting_within_the_readiness_limit) {
  // Launched by the log-on autostart: this run has no start of its own under
  // way. Half a second is the limit of its start here.
  auto timings = gateway_timings();
  timings.readiness_limit = 500ms;
  set_gateway_timings(timings);
  set_scenario(Json::array({listening_gateway(600000), kStopWithoutService}));
  auto pid = start_silent_recorded_gateway(/*listening=*/false);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(gateway_status().activity, "starting");
  std::optional<GatewayStatus> failed;
  EXPECT_TRUE(eventually([&] {
    auto status = gateway_status();
    if (status.activity == "failed") failed = status;
    return failed.has_value();
  }));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->failure_cause, "start");
  EXPECT_NE(failed->failure->find(fmt::format("Gateway 进程 {} 启动后", *pid)), std::string::npos)
      << *failed->failure;
  EXPECT_TRUE(platform::is_process_alive(*pid));
}

TEST_F(GatewaySupervision, a_port_changed_outside_the_manager_keeps_its_gateway_its_own) {
  // `openclaw config set gateway.port …` while the gateway runs: OpenClaw
  // restarts in place on the port its process started with.
  auto moved = static_cast<std::uint16_t>(port() + 5);
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  ASSERT_TRUE(start_gateway().has_value());
  auto first = first_listening_pid(port());
  ASSERT_TRUE(first.has_value());
  auto config = read_config();
  config["gateway"]["port"] = moved;
  write_config(config);

  auto status = gateway_status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, first);
  EXPECT_EQ(status.port, port());
  EXPECT_EQ(status.configured_port, moved);
  EXPECT_FALSE(status.activity.has_value());

  // No second gateway beside it.
  auto again = start_gateway();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(
      again.error(),
      fmt::format("服务已在端口 {} 上运行，配置文件中的端口已改为 {}，请点击“重启”切换到新端口",
                  port(), moved));
  EXPECT_EQ(run_autostart_service(), 0);
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);

  // The restart moves it: the one gateway at the end listens where the file says.
  auto restarted = restart_gateway(lock_gateway_operation());
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  EXPECT_TRUE(eventually([&] { return !platform::is_process_alive(*first); }));
  EXPECT_TRUE(listening_pids(port()).empty());
  ASSERT_EQ(listening_pids(moved).size(), 1u);
  auto after = gateway_status();
  EXPECT_EQ(after.port, moved);
  EXPECT_FALSE(after.configured_port.has_value());
  EXPECT_EQ(read_gateway_owner()->port, moved);

  // Changed back outside again: the stop still ends it where it listens.
  config["gateway"]["port"] = port();
  write_config(config);
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_TRUE(listening_pids(moved).empty());
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);
}

TEST_F(GatewaySupervision,
       a_gateway_hung_after_a_port_change_reads_failed_and_a_restart_replaces_it) {
  // 2026.9 keeps the process alive and listening nowhere when its restart in
  // place meets a port change.
  auto moved = static_cast<std::uint16_t>(port() + 5);
  set_scenario(
      Json::array({{{"args", {"gateway", "--port", std::to_string(moved)}}, {"listen_after_ms", 0}},
                   listening_gateway(600000),
                   kStopWithoutService}));
  auto hung = start_silent_recorded_gateway();
  ASSERT_TRUE(hung.has_value());
  auto config = read_config();
  config["gateway"]["port"] = moved;
  write_config(config);

  EXPECT_EQ(gateway_status().activity, "restarting");
  EXPECT_TRUE(eventually([&] { return gateway_status().activity == "failed"; }));
  EXPECT_EQ(gateway_status().failure_cause, "restart");

  auto restarted = restart_gateway(lock_gateway_operation());
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  EXPECT_FALSE(platform::is_process_alive(*hung));
  ASSERT_EQ(listening_pids(moved).size(), 1u);
  EXPECT_EQ(calls_starting_with({"gateway", "--port", std::to_string(moved)}), 1u);
  EXPECT_TRUE(gateway_status().running);
}

TEST_F(GatewaySupervision, a_record_naming_another_process_is_dropped_and_that_process_left_alone) {
  // After a reboot the recorded id came back as the user's `openclaw tui`.
  auto tui = home() / "bin" / "openclaw-tui";
  std::filesystem::create_directories(tui.parent_path());
  std::filesystem::create_symlink(QUENLOW_BINARY_DIR "/fake-openclaw", tui);
  set_scenario(Json::array(
      {{{"args", {"tui"}}, {"sleep_ms", 600000}}, listening_gateway(0), kStopWithoutService}));
  auto pid = platform::launch_detached(
      {.program = tui, .args = {"tui"}, .environment = platform::current_environment()});
  ASSERT_TRUE(pid.has_value());
  adopt(*pid);
  auto identity = platform::process_identity(*pid);
  ASSERT_TRUE(identity.has_value());

  struct Case {
    const char* what;
    std::optional<std::string> started;
    std::optional<std::string> boot;
  };
  const Case cases[] = {
      {"another process with the id", "1", identity->boot},
      {"an id from an earlier boot", identity->started, "an-earlier-boot"},
      {"a record of an older version", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plant = [&] { plant_owner_record(*pid, c.started, c.boot, true); };
    plant();

    auto status = gateway_status();
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.activity.has_value());
    EXPECT_FALSE(std::filesystem::exists(owner_file()));
    EXPECT_NE(manager_log().find(fmt::format("记录的 Gateway 进程 {} 已失效", *pid)),
              std::string::npos)
        << manager_log();

    plant();
    EXPECT_EQ(stop_gateway(), "服务未在运行");
    plant();
    ASSERT_TRUE(start_gateway().has_value());
    EXPECT_EQ(stop_gateway(), "服务已停止");
    EXPECT_TRUE(platform::is_process_alive(*pid));
  }

  // An older record of the gateway that listens where it says is completed, not dropped.
  auto gateway = start_foreign_listener(port());
  plant_owner_record(gateway, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(start_gateway().error(), "服务已在运行中");
  EXPECT_EQ(read_gateway_owner()->process_started, platform::process_identity(gateway)->started);
}

// A record in the current form proves which process it names, not that the
// process is a gateway: anyone can read a process's start and boot. Whatever
// it names that is no gateway is never ended: not by a status, a stop, a
// start that would wait for it or a save's refresh.
TEST_F(GatewaySupervision, a_record_naming_a_process_that_is_no_gateway_ends_nothing) {
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  install_gateway_config_hooks();  // as the process start-up does
  // A program of the user's, with a child of its own.
  auto child_file = home() / "victim-child";
  auto victim = platform::launch_detached(
      {.program = "/bin/sh",
       .args = {"-c", "sleep 600 & echo $! > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; wait",
                child_file.string()},
       .environment = platform::current_environment()});
  ASSERT_TRUE(victim.has_value()) << victim.error();
  adopt(*victim);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(child_file); }));
  auto child = static_cast<platform::ProcessId>(std::stoul(test::read_text(child_file)));
  adopt(child);

  struct Case {
    const char* what;
    platform::ProcessId pid;
    bool listening;
  };
  const Case cases[] = {
      {"a program recorded as listening", *victim, true},
      {"a program recorded as just launched", *victim, false},
      {"the manager itself", platform::current_process_id(), true},
  };
  int saves = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plant = [&] { plant_owner_record(c.pid, c.listening); };
    plant();
    auto status = gateway_status();
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.activity.has_value());
    EXPECT_FALSE(std::filesystem::exists(owner_file()));
    EXPECT_NE(manager_log().find(fmt::format(
                  "记录的 Gateway 进程 {} 已失效（该 PID 不是 OpenClaw Gateway）", c.pid)),
              std::string::npos)
        << manager_log();

    plant();
    EXPECT_EQ(stop_gateway(), "服务未在运行");
    plant();
    auto document = config::load_effective_config();
    ASSERT_TRUE(document.has_value()) << document.error();
    (*document)["agents"]["defaults"]["model"]["primary"] = fmt::format("a/{}", ++saves);
    EXPECT_EQ(config::save_config(*document).value_or(""), "配置已保存");
    (void)wait_for_gateway_refresh();
    plant();
    auto started = start_gateway();
    EXPECT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(stop_gateway(), "服务已停止");
  }
  EXPECT_TRUE(platform::is_process_alive(*victim));
  EXPECT_TRUE(platform::is_process_alive(child));
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), std::size(cases));
}

// A gateway by its command line that the manager runs under (a terminal of
// the gateway's, say) is never the manager's gateway: ending it would end the
// manager.
TEST_F(GatewaySupervision, a_record_naming_a_process_the_manager_runs_under_ends_nothing) {
  set_scenario(Json::array({listening_gateway(0), kStopWithoutService}));
  auto go = home() / "go";
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  auto done = home() / "autostart-done";
  // Runs the manager's log-on autostart once its record is planted.
  auto parent = start_gateway_script(fmt::format(
      "read line < \"{}\"\n\"{}/quenlow-manager\" --quenlow-autostart-service 2>/dev/null\n"
      "echo $? > \"{}\"\n",
      go.string(), QUENLOW_BINARY_DIR, done.string()));
  ASSERT_TRUE(parent.has_value());
  plant_owner_record(*parent, false);
  std::ofstream(go) << "go\n";

  ASSERT_TRUE(eventually([&] { return !test::read_text(done).empty(); })) << manager_log();
  EXPECT_EQ(test::read_text(done), "0\n");
  EXPECT_NE(manager_log().find(fmt::format(
                "记录的 Gateway 进程 {} 已失效（该 PID 是管理器自身或其上级进程）", *parent)),
            std::string::npos)
      << manager_log();
  EXPECT_NE(manager_log().find("[服务] 开机自启动完成: 服务已启动"), std::string::npos)
      << manager_log();
}

// The gateway's port is where its own process listens: a port one of its
// children opened (a plug-in's helper, a tool it ran) is not the gateway's.
// The gateway listening nowhere is restarting in place, or hung in it, and
// a start waits for it or replaces it.
TEST_F(GatewaySupervision, a_port_a_child_of_the_gateway_listens_on_is_not_the_gateways) {
  test::ReservedPort helper_block;
  auto helper_port = helper_block.port();
  set_scenario(Json::array(
      {{{"args", {"serve"}}, {"listen_after_ms", 0}}, listening_gateway(0), kStopWithoutService}));
  auto hung = start_gateway_script(fmt::format("\"{}/fake-openclaw\" serve --port {} &\nwait\n",
                                               QUENLOW_BINARY_DIR, helper_port));
  ASSERT_TRUE(hung.has_value());
  plant_owner_record(*hung);
  ASSERT_TRUE(eventually([&] { return !listening_pids(helper_port).empty(); }));
  auto helper = *first_listening_pid(helper_port);

  auto status = gateway_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.port, port());
  EXPECT_EQ(status.activity, "restarting");
  EXPECT_FALSE(status.configured_port.has_value());

  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(eventually(
      [&] { return !platform::is_process_alive(*hung) && !platform::is_process_alive(helper); }));
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
  EXPECT_TRUE(gateway_status().running);
}

// OpenClaw started with NODE_COMPILE_CACHE naming another folder than its
// own starts itself again as its child: that child, which listens, is the
// gateway.
TEST_F(GatewaySupervision, a_gateway_started_again_as_the_launched_process_child_is_that_child) {
  set_scenario(Json::array({listening_gateway(200), kStopWithoutService}));
  auto node = home() / "openclaw" / ".runtime" / "node" / "bin" / "node";
  std::filesystem::remove(node);
  // The child is Node as the system names it: a copy of the fake by that name.
  auto child_node = home() / "child" / "node";
  std::filesystem::create_directories(child_node.parent_path());
  std::filesystem::copy_file(QUENLOW_BINARY_DIR "/fake-openclaw", child_node);
  temp_->write(node, fmt::format("#!/bin/sh\n\"{}\" \"$@\" &\nwait $!\n", child_node.string()));
  std::filesystem::permissions(node, std::filesystem::perms::owner_all);

  auto started = start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error();
  auto child = first_listening_pid(port());
  ASSERT_TRUE(child.has_value());
  auto launched = platform::parent_process_id(*child);
  ASSERT_TRUE(launched.has_value());
  EXPECT_EQ(*started, fmt::format("服务已启动，PID: {}", *child));
  EXPECT_EQ(read_gateway_owner()->pid, child);
  EXPECT_EQ(gateway_status().pid, child);
  EXPECT_EQ(start_gateway().error(), "服务已在运行中");
  EXPECT_EQ(stop_gateway(), "服务已停止");
  EXPECT_TRUE(eventually([&] {
    return !platform::is_process_alive(*child) && !platform::is_process_alive(*launched);
  }));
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
  // The status shows no gateway running but the program that holds its port.
  auto status = gateway_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.pid, std::nullopt);
  EXPECT_EQ(status.activity, "failed");
  EXPECT_EQ(status.failure_cause, "port");
  EXPECT_EQ(status.failure,
            fmt::format("端口 {} 被其他程序占用（PID {}: http-server）", port(), other));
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

  // An owner record naming it makes it no gateway either: the stop still
  // refuses, and its tree lives on.
  plant_owner_record(other);
  stopped = stop_gateway();
  ASSERT_FALSE(stopped.has_value()) << *stopped;
  EXPECT_EQ(stopped.error(), refusal);
  EXPECT_FALSE(std::filesystem::exists(owner_file()));
  EXPECT_TRUE(platform::is_process_alive(other));
  EXPECT_TRUE(platform::is_process_alive(child));
}

// Node on the search path; none where it is not installed.
std::optional<std::filesystem::path> node_program() {
  auto search = platform::env_var("PATH").value_or("");
  for (std::size_t start = 0; start <= search.size();) {
    auto stop = std::min(search.find(':', start), search.size());
    auto node = std::filesystem::path(search.substr(start, stop - start)) / "node";
    if (!node.parent_path().empty() && ::access(node.c_str(), X_OK) == 0) return node;
    start = stop + 1;
  }
  return std::nullopt;
}

// Node standing in for a process of the user's: titled `title` (empty: as
// started), listening on the gateway port or nowhere, holding `held` open
// (empty: nothing), with `words` at the end of its command line.
struct NodeStandIn {
  std::string title;
  bool listens = true;
  std::filesystem::path held;
  std::vector<std::string> words;
};

class NodeProcesses : public GatewaySupervision {
 protected:
  void SetUp() override {
    GatewaySupervision::SetUp();
    node_ = node_program();
    if (!node_) GTEST_SKIP() << "no node on the search path";
    set_scenario(Json::array({kStopWithoutService, listening_gateway(0)}));
  }

  platform::ProcessId start(const NodeStandIn& process, platform::EnvBlock environment) {
    if (!process.held.empty()) {
      std::filesystem::create_directories(process.held.parent_path());
      std::ofstream(process.held, std::ios::app).flush();
    }
    std::vector<std::string> args{
        "-e",
        "const [title, port, held] = process.argv.slice(1);"
        "if (title) process.title = title;"
        "if (held) require('fs').openSync(held, 'r');"
        "if (port) require('net').createServer().listen(Number(port), '127.0.0.1');"
        "setInterval(() => {}, 1 << 30);",
        process.title, process.listens ? std::to_string(port()) : "", process.held.string()};
    args.insert(args.end(), process.words.begin(), process.words.end());
    auto pid = platform::launch_detached(
        {.program = *node_, .args = std::move(args), .environment = std::move(environment)});
    EXPECT_TRUE(pid.has_value()) << pid.error();
    if (!pid) return 0;
    adopt(*pid);
    // Up once it holds what it holds and listens where it listens.
    EXPECT_TRUE(eventually([&] {
      auto files = platform::open_files_of(*pid).value_or(std::vector<std::filesystem::path>{});
      bool holds =
          process.held.empty() ||
          std::ranges::find(files, std::filesystem::canonical(process.held)) != files.end();
      return holds && (!process.listens || first_listening_pid(port()) == *pid);
    }));
    return *pid;
  }

  // 2026.5's gateway lock for this installation's configuration, in the
  // temporary folder.
  std::filesystem::path our_lock() {
    auto lock = temp_->root / "tmp" / "openclaw-1000" / "gateway.0badc0de.lock";
    temp_->write(lock, Json{{"pid", 1}, {"configPath", temp_->config_path().string()}}.dump());
    return lock;
  }

  // As started in a terminal with `node`, without the launcher.
  static platform::EnvBlock by_hand() { return platform::current_environment(); }

  std::optional<std::filesystem::path> node_;
};

// Started by hand (`openclaw gateway --port N` in a terminal) or left running
// after its owner record was lost: Node as the releases run their gateway,
// listening on the configured port, is the gateway when it runs for this
// installation's folders. The same for another state folder is another
// program, also when a record names it.
TEST_F(NodeProcesses, a_gateway_the_manager_did_not_launch_is_its_own_only_for_its_folders) {
  const std::pair<NodeStandIn, platform::EnvBlock> ours[] = {
      {{.title = "openclaw", .held = our_lock()}, by_hand()},
      {{.title = "openclaw-gateway", .held = state_dir() / "state" / "openclaw.sqlite"}, by_hand()},
      {{.title = "openclaw-gateway"}, launcher_environment()},
  };
  for (const auto& [process, environment] : ours) {
    SCOPED_TRACE(process.title);
    auto gateway = start(process, environment);
    auto status = gateway_status();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.pid, gateway);
    EXPECT_FALSE(status.activity.has_value()) << status.failure.value_or("");
    EXPECT_EQ(stop_gateway().value_or(""), "服务已停止");
    EXPECT_TRUE(eventually([&] { return !platform::is_process_alive(gateway); }));
  }

  auto environment = platform::current_environment();
  platform::set_in_env_block(environment, "OPENCLAW_STATE_DIR", (home() / "other").string());
  auto other = start({.title = "openclaw", .held = our_lock()}, environment);
  auto held = fmt::format("端口 {} 被其他程序占用（PID {}: openclaw）", port(), other);
  auto status = gateway_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.failure, held);
  EXPECT_EQ(stop_gateway().error(), held + "，未结束该进程");
  // A record naming it, in the current form and an older one, makes it no
  // more this installation's.
  plant_owner_record(other);
  EXPECT_EQ(gateway_status().failure, held);
  EXPECT_FALSE(std::filesystem::exists(owner_file()));
  EXPECT_NE(
      manager_log().find(fmt::format(
          "记录的 Gateway 进程 {} 已失效（该 Gateway 不是为此安装的状态目录和配置运行的）", other)),
      std::string::npos)
      << manager_log();
  plant_owner_record(other, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(stop_gateway().error(), held + "，未结束该进程");
  EXPECT_TRUE(platform::is_process_alive(other));
}

// A gateway started by hand before this run of the manager, found between
// its two sockets: no listener, no record, never seen on the port, but
// holding the release's lock of this installation (2026.9's, in the state
// folder).
TEST_F(NodeProcesses, a_gateway_started_by_hand_listening_nowhere_is_found_by_its_lock) {
  auto lock = state_dir() / "tmp" / fmt::format("openclaw-{}", platform::current_user_id()) /
              "gateway.state.lock";
  auto gateway = start({.title = "openclaw-gateway", .listens = false, .held = lock}, by_hand());
  temp_->write(lock, Json{{"pid", gateway}, {"configPath", temp_->config_path().string()}}.dump());
  auto status = gateway_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.activity, "restarting") << status.failure.value_or("");
  EXPECT_EQ(status.launched, false);
  EXPECT_EQ(stop_gateway().value_or(""), "服务已停止");
  EXPECT_FALSE(platform::is_process_alive(gateway));
}

// What only looks like this installation's gateway is named where it holds
// the port and left alone, whatever an owner record says of it: a program
// whose command line holds the words `openclaw gateway` (a tunnel to a
// gateway elsewhere), 2026.5's `openclaw tui` (titled as its gateway), a
// gateway of another state folder chosen inside it (`--profile work`).
TEST_F(NodeProcesses, what_only_looks_like_this_installations_gateway_is_never_ended) {
  const std::vector<std::string> tunnel{"ssh",  "-N",       "-L",     "18789:127.0.0.1:18789",
                                        "host", "openclaw", "gateway"};
  struct Case {
    const char* what;
    NodeStandIn process;
    platform::EnvBlock environment;
  };
  const Case cases[] = {
      {"a tunnel on the port", {.words = tunnel}, launcher_environment()},
      {"a tunnel elsewhere", {.listens = false, .words = tunnel}, launcher_environment()},
      {"2026.5's tui", {.title = "openclaw", .listens = false}, launcher_environment()},
      {"2026.5's tui by hand",
       {.title = "openclaw", .listens = false, .held = state_dir() / "agents" / "main.json"},
       by_hand()},
      {"a gateway of another profile",
       {.title = "openclaw-gateway",
        .held = home() / ".openclaw-work" / "state" / "openclaw.sqlite"},
       by_hand()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pid = start(c.process, c.environment);
    auto held = fmt::format("端口 {} 被其他程序占用（PID {}: {}）", port(), pid,
                            platform::process_command(pid)->name);
    for (bool recorded : {false, true}) {
      SCOPED_TRACE(recorded ? "named by a record" : "unrecorded");
      if (recorded) plant_owner_record(pid);
      auto status = gateway_status();
      EXPECT_FALSE(status.running);
      EXPECT_EQ(status.failure, c.process.listens ? std::optional(held) : std::nullopt);
      auto stopped = stop_gateway();
      if (c.process.listens) {
        EXPECT_EQ(stopped.error(), held + "，未结束该进程");
        EXPECT_EQ(start_gateway().error(), held + "，未结束该进程");
      } else {
        EXPECT_EQ(stopped.value_or(stopped.error()), "服务未在运行");
      }
      EXPECT_TRUE(platform::is_process_alive(pid));
    }
    platform::end_process_tree(pid, true);
    EXPECT_TRUE(eventually([&] { return !platform::is_process_alive(pid); }));
  }
}

// A gateway started by hand that closes its port for a restart in place
// (`openclaw config set gateway.bind lan` against it) and hangs there is
// this installation's gateway all the same, as the manager's own would be:
// restarting, then hung, never stopped; the stop ends it, and the start
// replaces it rather than run a second gateway beside it.
TEST_F(GatewaySupervision, a_gateway_started_by_hand_that_hangs_in_its_restart_is_not_lost) {
  set_scenario(Json::array({{{"args", {"gateway", "--port"}},
                             {"listen_after_ms", 0},
                             {"ignore_term", true},
                             {"reload", {{"down_ms", 600000}}}},
                            kStopWithoutService}));
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "started");
    auto by_hand = start_foreign_listener(port());
    auto status = gateway_status();
    ASSERT_TRUE(status.running);
    ASSERT_EQ(status.pid, by_hand);
    EXPECT_EQ(status.launched, false);

    write_config(Json{{"gateway", {{"port", port()}, {"bind", stop ? "lan" : "auto"}}}});
    ASSERT_TRUE(eventually([&] { return listening_pids(port()).empty(); }));
    status = gateway_status();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.activity, "restarting") << status.failure.value_or("");
    EXPECT_EQ(status.launched, false);
    EXPECT_TRUE(eventually([&] {
      status = gateway_status();
      return status.activity == "failed";
    }));
    EXPECT_EQ(status.failure_cause, "restart");
    EXPECT_EQ(status.failure,
              fmt::format("Gateway 进程 {} 仍在运行，但 1 秒内未重新监听端口 {}", by_hand, port()));
    if (stop) {
      EXPECT_EQ(stop_gateway().value_or(""), "服务已停止");
      EXPECT_FALSE(gateway_status().activity.has_value());
    } else {
      auto started = start_gateway();
      ASSERT_TRUE(started.has_value()) << started.error();
      EXPECT_NE(manager_log().find(fmt::format(
                    "[服务] 此安装的 Gateway 进程 {} 未监听端口，结束它后重新启动", by_hand)),
                std::string::npos)
          << manager_log();
      status = gateway_status();
      EXPECT_TRUE(status.running);
      EXPECT_EQ(status.launched, true);
      EXPECT_NE(read_gateway_owner()->pid, by_hand);
    }
    EXPECT_FALSE(platform::is_process_alive(by_hand));
  }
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

}  // namespace
}  // namespace qm::commands::service
