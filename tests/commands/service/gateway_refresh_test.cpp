// Bringing a saved change to the running gateway: following OpenClaw's own
// reload, and the one restart of the manager's where OpenClaw will not, against
// the fake `openclaw` acting as the gateway.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>

#include <gtest/gtest.h>

#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_refresh.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/service_commands.h"
#include "support/gateway_supervision.h"

namespace qm::commands::service {
namespace {

using namespace std::chrono_literals;

class GatewayRefresh : public test::GatewaySupervision {};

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

TEST_F(GatewayRefresh, a_change_openclaw_applies_in_place_is_waited_for_and_restarts_nothing) {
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
TEST_F(GatewayRefresh, an_unseen_change_restarts_the_gateway_only_where_it_was_not_watched) {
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

TEST_F(GatewayRefresh, openclaws_own_restart_is_waited_for_as_restarting_and_never_doubled) {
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

TEST_F(GatewayRefresh, a_restart_in_place_is_waited_for_while_it_drains_and_ended_when_hung) {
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

TEST_F(GatewayRefresh, a_change_of_listener_is_one_restart_by_the_manager_and_one_outage) {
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
TEST_F(GatewayRefresh, a_restart_in_place_that_names_the_listener_restarts_only_a_stale_one) {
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

TEST_F(GatewayRefresh, a_failed_restart_is_shown_with_its_reason_until_the_next_run) {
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
  EXPECT_EQ(status.failure_cause, "save");
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 2u);

  // Another program taking the port meanwhile is no gateway coming back, and
  // its leaving is no gateway exiting by itself: the failure stands.
  auto server = home() / "bin" / "python3";
  std::filesystem::create_directories(server.parent_path());
  std::filesystem::create_symlink(QUENLOW_BINARY_DIR "/fake-openclaw", server);
  set_scenario(Json::array({{{"args", {"serve"}}, {"listen_after_ms", 0}}}));
  auto other = start_listener(server, {"serve", "--port", std::to_string(port())}, port());
  for (bool program_there : {true, false}) {
    SCOPED_TRACE(program_there);
    if (!program_there) {
      platform::end_process_tree(other, true);
      ASSERT_TRUE(eventually([&] { return listening_pids(port()).empty(); }));
    }
    auto now = gateway_status();
    EXPECT_FALSE(now.running);
    EXPECT_EQ(now.pid, std::nullopt);
    EXPECT_EQ(now.activity, "failed");
    EXPECT_EQ(now.failure, refreshed.error());
  }

  // The user's stop (or start, or restart) is the answer: the state goes.
  EXPECT_TRUE(stop_gateway().has_value());
  EXPECT_FALSE(gateway_status().activity.has_value());
}

TEST_F(GatewayRefresh, with_reload_off_the_manager_restarts_once_and_the_save_does_not_deadlock) {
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

TEST_F(GatewayRefresh, a_changed_env_file_is_read_by_one_new_gateway_process) {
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

TEST_F(GatewayRefresh,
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
  // The gateway goes on with the old configuration: it runs, and says why it did not take the new.
  auto status = gateway_status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.activity, "failed");
  EXPECT_EQ(status.failure_cause, "save");
  EXPECT_EQ(status.failure, refreshed.error());
}

TEST_F(GatewayRefresh, stop_during_a_refresh_ends_what_the_refresh_restarted) {
  // Reload mode "off": the refresh restarts the gateway, and a stop meanwhile
  // has the last word.
  write_config(Json{{"gateway", {{"port", port()}, {"reload", {{"mode", "off"}}}}}});
  set_scenario(Json::array({listening_gateway(300), kStopWithoutService}));
  ASSERT_TRUE(start_gateway().has_value());
  ASSERT_TRUE(refresh_gateway_after_config_change("通用配置", mark_gateway_logs(), {.config = true})
                  .has_value());
  ASSERT_TRUE(eventually([&] { return calls_starting_with({"gateway", "--port"}) == 2; }));
  EXPECT_EQ(stop_service(), "服务已停止");
  EXPECT_TRUE(wait_for_gateway_refresh().has_value());
  EXPECT_TRUE(listening_pids(port()).empty());
}

TEST_F(GatewayRefresh, refresh_after_a_stop_that_ran_meanwhile_starts_nothing) {
  install_openclaw_service();
  write_config(Json{{"gateway", {{"port", port()}, {"reload", {{"mode", "off"}}}}}});
  set_scenario(Json::array({listening_gateway(0),
                            {{"args", {"gateway", "stop"}},
                             {"stdout", "Gateway service disabled.\n"},
                             {"sleep_ms", 500}}}));
  ASSERT_TRUE(start_gateway().has_value());
  auto stop = std::async(std::launch::async, [] { return stop_service(); });
  ASSERT_TRUE(eventually([&] { return calls_starting_with({"gateway", "stop"}) == 1; }));
  EXPECT_TRUE(refresh_gateway_after_config_change("通用配置", mark_gateway_logs(), {.config = true})
                  .has_value());
  EXPECT_EQ(stop.get(), "服务已停止");
  EXPECT_TRUE(wait_for_gateway_refresh().has_value());
  EXPECT_TRUE(listening_pids(port()).empty());
  EXPECT_EQ(calls_starting_with({"gateway", "--port"}), 1u);
}

// Only what the recorded gateway itself writes is its answer: lines put at
// its log's name, or into a log that others may write to, change nothing.
TEST_F(GatewayRefresh, lines_the_recorded_gateway_did_not_write_change_nothing) {
  const std::string detected = "[reload] config change detected; evaluating reload (tools)\n";
  const std::string applied = detected + "[reload] config hot reload applied (tools)\n";
  const std::string refused =
      detected + "[reload] config reload requires gateway restart; hot mode ignoring (tools)\n";
  const std::string unseen = "[服务] 未见 Gateway 的配置载入记录，新配置将由 OpenClaw 自行载入";
  const std::string restarted = "[服务] Gateway 保存时尚未开始监视配置文件，重启一次以载入新配置";
  struct Case {
    const char* name;
    Json reload;
    // The gateway watched the file when the save was marked.
    bool watched;
    bool replace_log;
    std::string forged;
    std::size_t starts;
    std::string said;
  };
  // A gateway that never saw the save takes a restart, which a forged
  // "applied" would keep off; one that applies it in place takes none, which
  // a forged refusal would bring on.
  const Case cases[] = {
      {"applied, in a replaced log", {{"unwatched", true}}, false, true, applied, 2, restarted},
      {"applied, in a log others may write",
       {{"unwatched", true}},
       false,
       false,
       applied,
       2,
       restarted},
      {"refused, in a replaced log", kAppliedInPlace, true, true, refused, 1,
       "[服务] Gateway 已载入新配置，无需重启"},
      {"refused, in a log others may write", kAppliedInPlace, true, false, refused, 1, unseen},
  };
  auto log = state_dir() / "logs" / "gateway.log";
  int round = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    set_scenario(Json::array({reloading_gateway(test.reload), kStopWithoutService}));
    auto starts_before = calls_starting_with({"gateway", "--port"});
    ASSERT_TRUE(start_gateway().has_value()) << manager_log();
    auto said_before = manager_log().size();
    if (!test.replace_log)
      std::filesystem::permissions(log, std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::add);
    auto mark = mark_gateway_logs();
    mark.watched = test.watched;
    auto document = config::load_openclaw_config();
    ASSERT_TRUE(document.has_value());
    (*document)["tools"]["profile"] = fmt::format("profile-{}", ++round);
    ASSERT_TRUE(config::write_openclaw_config(*document).has_value());
    if (test.replace_log) std::filesystem::remove(log);
    std::ofstream(log, std::ios::app) << test.forged;

    ASSERT_TRUE(
        refresh_gateway_after_config_change("工具配置", mark, {.config = true}).has_value());
    ASSERT_TRUE(wait_for_gateway_refresh().has_value()) << manager_log();
    EXPECT_EQ(calls_starting_with({"gateway", "--port"}) - starts_before, test.starts);
    EXPECT_NE(manager_log().find(test.said, said_before), std::string::npos) << manager_log();
    ASSERT_EQ(stop_gateway().value_or(""), "服务已停止");
    std::filesystem::remove(log);
  }
}

}  // namespace
}  // namespace qm::commands::service
