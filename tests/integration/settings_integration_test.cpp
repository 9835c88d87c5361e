// The settings page's save against the real OpenClaw of setup-openclaw.sh:
// the page's own merge (web/pages/settings/settingsModel.ts, run by the
// release's Node) switches a running loopback gateway to LAN access; the file
// it leaves must be one the release accepts, with a token, and the running
// gateway must come back listening on every interface.
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/process/probes.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "platform/child_process.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

namespace service = commands::service;
using namespace std::chrono_literals;

// Whether something listens on the port on every IPv4 interface (0.0.0.0),
// as the kernel's socket table shows it.
bool listens_on_every_interface(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  const std::string local = fmt::format("00000000:{:04X}", port);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state;
    fields >> slot >> local_address >> remote_address >> state;
    if (local_address == local && state == "0A") return true;
  }
  return false;
}

// The socket table's lines of listeners on the port, for a failure's message.
std::string listener_lines(std::uint16_t port) {
  std::string found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    const std::string suffix = fmt::format(":{:04X}", port);
    for (std::string line; std::getline(lines, line);)
      if (line.find(suffix + " ") != std::string::npos && line.find(" 0A ") != std::string::npos)
        found += line + "\n";
  }
  return found;
}

// Counts the port's outages (a listener, then none) while it lives.
class OutageWatch {
 public:
  // Up or not is taken before the constructor returns: a thread slow to
  // start would otherwise miss an outage that began meanwhile.
  explicit OutageWatch(std::uint16_t port)
      : up_(!service::listening_pids(port).empty()), thread_([this, port] {
          bool up = up_;
          while (!done_) {
            bool now = !service::listening_pids(port).empty();
            if (up && !now) ++outages_;
            up = now;
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~OutageWatch() { finish(); }
  int finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return outages_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> outages_{0};
  bool up_;
  std::thread thread_;
};

class RealSettingsSave : public test::RealGatewayFixture {
 protected:
  void TearDown() override {
    if (temp_) (void)service::stop_gateway();
    RealGatewayFixture::TearDown();
  }

  std::string manager_log() const { return test::read_text(temp_->state / "logs" / "manager.log"); }

  // What the page saves after choosing LAN access: its merge of the
  // configuration and system facts it has just read, with only the access
  // mode changed. {"document", "token"}, or {"refused"} with the page's reason.
  Result<Json> page_merge_for_lan(const Json& config, const Json& info) {
    auto input = temp_->write(temp_->root / "settings-page-input.json",
                              Json{{"config", config}, {"info", info}}.dump());
    auto model = std::filesystem::path(QUENLOW_SOURCE_DIR) / "web/pages/settings/settingsModel.ts";
    auto script = fmt::format(
        "import {{ readFileSync }} from 'node:fs';\n"
        "import {{ changeBetween, groupsFromConfig, mergeSettings }} from {};\n"
        "const {{ config, info }} = JSON.parse(readFileSync({}, 'utf8'));\n"
        "const loaded = groupsFromConfig(config, info, {{ autoStartEnabled: false, showAgentsNav: "
        "false }});\n"
        "const lan = {{ ...loaded, security: {{ ...loaded.security, gatewayAccessMode: '0.0.0.0' "
        "}} }};\n"
        "let answer;\n"
        "try {{ answer = mergeSettings(config, changeBetween(loaded, lan), info.os); }}\n"
        "catch (refusal) {{ answer = {{ refused: String(refusal) }}; }}\n"
        "process.stdout.write(JSON.stringify(answer));\n",
        Json(model.string()).dump(), Json(input.string()).dump());
    platform::ChildSpec node{
        .program = (install_ / ".runtime" / "node" / "bin" / "node").string(),
        .args = {"--no-warnings", "--input-type=module", "-e", script},
    };
    auto ran = platform::run_to_end(node);
    if (!ran) return fail(ran.error());
    if (ran->exit_code != 0) return fail("node: {}", ran->stderr_bytes);
    return parse_json(ran->stdout_bytes);
  }

  // The page's read, its merge for LAN access, and its save of the merge
  // unless the page refused it; the merge's answer.
  Json save_lan_from_page(std::string* host_log, Json* loaded = nullptr) {
    auto read = test::run_test_host(
        {test::host_request(1, "get_system_info"), test::host_request(2, "get_config")});
    EXPECT_TRUE(read[1].contains("value") && read[2].contains("value")) << read[1] << read[2];
    if (loaded) *loaded = read[2]["value"];
    auto merged = page_merge_for_lan(read[2]["value"], read[1]["value"]);
    EXPECT_TRUE(merged.has_value()) << merged.error();
    if (!merged || merged->contains("refused")) return merged.value_or(Json());
    auto saved = test::run_test_host(
        {test::host_request(3, "save_config", {{"config", (*merged)["document"]}})}, host_log);
    EXPECT_EQ(saved[3].value("value", Json()), "配置已保存") << saved[3] << "\n" << *host_log;
    return *merged;
  }
};

TEST_F(RealSettingsSave,
       a_lan_switch_writes_a_valid_file_with_a_token_and_refreshes_the_running_gateway) {
  // A loopback gateway without a token of its own.
  temp_->write(
      temp_->config_path(),
      Json{{"gateway", {{"mode", "local"}, {"port", port_}, {"bind", "loopback"}}}}.dump(2));
  auto started = service::start_gateway();
  ASSERT_TRUE(started.has_value()) << started.error() << "\n" << manager_log();
  ASSERT_FALSE(listens_on_every_interface(port_));
  // A user switches to LAN on a gateway that answers: the start returns once
  // the port has a listener, while the gateway may still be settling in, and
  // a save in that moment tests a different story.
  bool ready = false;
  for (int attempt = 0; attempt < 720 && !ready; ++attempt) {
    ready = commands::process::probe_service_ready().value_or(false);
    if (!ready) std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(ready) << manager_log() << "\nlisteners: " << listener_lines(port_) << "\n"
                     << test::read_text(temp_->state / "logs" / "gateway.err.log");
  ASSERT_TRUE(eventually_watching_config()) << manager_log();

  // The page reads afresh, merges, and sends the whole document back.
  std::string host_log;
  OutageWatch lan_on(port_);
  auto merged = save_lan_from_page(&host_log);
  ASSERT_TRUE(merged.contains("document")) << merged;
  // A token the running gateway wrote itself is kept; else the page draws one.
  auto file_now = test::read_json(temp_->config_path());
  const std::string token = merged["token"].is_string()
                                ? merged["token"].get<std::string>()
                                : file_now["gateway"]["auth"]["token"].get<std::string>();

  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["gateway"]["bind"], "custom") << file.dump(2);
  EXPECT_EQ(file["gateway"]["customBindHost"], "0.0.0.0");
  EXPECT_EQ(file["gateway"]["port"], port_);
  EXPECT_EQ(file["gateway"]["auth"]["mode"], "token");
  EXPECT_EQ(file["gateway"]["auth"]["token"], token);
  if (merged["token"].is_string()) {
    EXPECT_TRUE(token.size() == 48 &&
                token.find_first_not_of("0123456789abcdef") == std::string::npos)
        << token;
  }
  // The manager's own settings go to their own file; OpenClaw keeps a meta of its own.
  EXPECT_FALSE(file.contains("meta") && file["meta"].contains("manager")) << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);

  // The refresh restarts the gateway with the new bind.
  bool refreshed = false;
  for (int attempt = 0; attempt < 360 && !refreshed; ++attempt) {
    refreshed = listens_on_every_interface(port_) &&
                commands::process::probe_service_ready().value_or(false);
    if (!refreshed) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(refreshed) << host_log << "\n"
                         << manager_log() << "\nlisteners: " << listener_lines(port_) << "\n"
                         << test::read_text(temp_->state / "logs" / "gateway.err.log");
  // OpenClaw's restart in place would keep the address it listened on (or,
  // on 2026.5, fail to start again): the manager restarts the gateway
  // itself, once, before OpenClaw begins its own, and the port is down once.
  auto restarted_once = [&](std::string_view saved_line) {
    auto log = manager_log();
    auto saved_at = log.rfind(saved_line);
    ASSERT_NE(saved_at, std::string::npos) << log;
    std::size_t restarts = 0;
    for (auto at = log.find("开始重启 OpenClaw 服务", saved_at); at != std::string::npos;
         at = log.find("开始重启 OpenClaw 服务", at + 1))
      ++restarts;
    EXPECT_EQ(restarts, 1u) << log;
    EXPECT_EQ(log.find("要换新进程才生效", saved_at), std::string::npos) << log;
  };
  // The host answered after its refresh ended.
  EXPECT_EQ(lan_on.finish(), 1) << manager_log();
  restarted_once("[服务] 通用配置 已保存，监听地址改变，由管理器重启一次 Gateway");

  // And back to loopback alone, the same way.
  OutageWatch lan_off(port_);
  auto loopback = test::read_json(temp_->config_path());
  loopback["gateway"]["bind"] = "loopback";
  loopback["gateway"].erase("customBindHost");
  auto saved = test::run_test_host({test::host_request(4, "save_config", {{"config", loopback}})},
                                   &host_log);
  ASSERT_EQ(saved[4].value("value", Json()), "配置已保存") << saved[4] << "\n" << host_log;
  bool back = false;
  for (int attempt = 0; attempt < 360 && !back; ++attempt) {
    back = !listens_on_every_interface(port_) &&
           commands::process::probe_service_ready().value_or(false);
    if (!back) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(back) << manager_log() << "\nlisteners: " << listener_lines(port_);
  EXPECT_EQ(lan_off.finish(), 1) << manager_log();
  restarted_once("已保存，监听地址改变，由管理器重启一次 Gateway");
}

// Files as users write them, on the release that runs them: LAN access alone
// changes the bind and nothing of the tool policy or anything else, and the
// release accepts the file; under Tailscale serve the page refuses before
// anything is written.
TEST_F(RealSettingsSave, lan_access_alone_on_a_hand_written_file_keeps_everything_else) {
  const bool mode_release = test::real_openclaw_version() != "2026.5.7";
  // 2026.9 has the exec mode (and refuses `security` beside it); 2026.5 has only the legacy pair.
  const std::string exec = mode_release
                               ? R"(mode: "allowlist", safeBins: ["jq"])"
                               : R"(security: "allowlist", ask: "always", safeBins: ["jq"])";
  const std::string port = std::to_string(port_);
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"a restricted tool list",
       "// written by hand\n{\n  tools: { profile: \"minimal\", allow: [\"exec\", \"process\", "
       "\"read\", \"write\"],\n    exec: { " +
           exec +
           " }, web: { fetch: { enabled: false } } },\n"
           "  agents: { defaults: { thinkingDefault: \"high\", workspace: \"~/agents\" },\n"
           "    list: [{ id: \"main\", tools: { allow: [\"read\"] } }] },\n"
           "  gateway: { mode: \"local\", port: " +
           port +
           ", bind: \"loopback\",\n"
           "    auth: { mode: \"token\", token: \"${QM_TEST_GATEWAY_TOKEN}\" } },\n"
           "  session: { dmScope: \"per-channel-peer\" },\n}\n",
       false},
      {"a hardened file without a tool list, behind a password",
       R"({"tools": {"profile": "messaging", "exec": {"security": "deny", "ask": "off"},
                     "loopDetection": {"enabled": true}},
           "gateway": {"mode": "local", "port": )" +
           port + R"(, "bind": "loopback",
                       "auth": {"mode": "password", "password": "${QM_TEST_GATEWAY_PASSWORD}"}}})",
       false},
      {"Tailscale serve",
       R"({"gateway": {"mode": "local", "port": )" + port +
           R"(, "bind": "loopback", "tailscale": {"mode": "serve"},
                       "auth": {"mode": "token", "token": "${QM_TEST_GATEWAY_TOKEN}"}}})",
       true},
  };
  temp_->env.set("QM_TEST_GATEWAY_TOKEN", "itest-token-" + port);
  temp_->env.set("QM_TEST_GATEWAY_PASSWORD", "itest-password");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_->write(temp_->config_path(), c.text);
    ASSERT_EQ(test::openclaw_config_verdict(), "valid");
    const Json before = parse_json5(c.text).value();

    std::string host_log;
    Json loaded;
    auto merged = save_lan_from_page(&host_log, &loaded);
    if (c.refused) {
      EXPECT_NE(merged.value("refused", "").find("不能切换到局域网访问"), std::string::npos)
          << merged;
      EXPECT_EQ(test::read_text(temp_->config_path()), c.text);
      continue;
    }
    ASSERT_TRUE(merged.contains("document")) << merged;
    EXPECT_TRUE(merged["token"].is_null()) << "the gateway had a credential of its own";
    // The page sends back what it loaded with the bind alone changed.
    Json sent = loaded;
    sent["gateway"]["bind"] = "custom";
    sent["gateway"]["customBindHost"] = "0.0.0.0";
    EXPECT_EQ(merged["document"], sent);

    auto file = test::read_json(temp_->config_path());
    EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
    Json expected = before;
    expected["gateway"]["bind"] = "custom";
    expected["gateway"]["customBindHost"] = "0.0.0.0";
    for (const char* key : {"tools", "gateway", "session"})
      EXPECT_EQ(file.value(key, Json()), expected.value(key, Json())) << key << "\n" << host_log;
  }
}

}  // namespace
}  // namespace qm
