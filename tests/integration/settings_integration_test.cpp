// The settings page's save against the real OpenClaw of setup-openclaw.sh:
// the page's own merge (web/pages/settings/settingsModel.ts, run by the
// release's Node) switches a running loopback gateway to LAN access; the file
// it leaves must be one the release accepts, with a token, and the running
// gateway must come back listening on every interface.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/process/probes.h"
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

class RealSettingsSave : public test::RealGatewayFixture {
 protected:
  void TearDown() override {
    if (temp_) (void)service::stop_gateway();
    RealGatewayFixture::TearDown();
  }

  std::string manager_log() const { return test::read_text(temp_->state / "logs" / "manager.log"); }

  // What the page saves after choosing LAN access: its merge of the
  // configuration and system facts it has just read.
  Result<Json> page_merge_for_lan(const Json& config, const Json& info) {
    auto input = temp_->write(temp_->root / "settings-page-input.json",
                              Json{{"config", config}, {"info", info}}.dump());
    auto model = std::filesystem::path(QUENLOW_SOURCE_DIR) / "web/pages/settings/settingsModel.ts";
    auto script = fmt::format(
        "import {{ readFileSync }} from 'node:fs';\n"
        "import {{ groupsFromConfig, mergeSettings }} from {};\n"
        "const {{ config, info }} = JSON.parse(readFileSync({}, 'utf8'));\n"
        "const groups = groupsFromConfig(config, info, {{ autoStartEnabled: false, showAgentsNav: "
        "false }});\n"
        "const lan = {{ ...groups, security: {{ ...groups.security, gatewayAccessMode: '0.0.0.0' "
        "}} }};\n"
        "process.stdout.write(JSON.stringify(mergeSettings(config, lan, info.os)));\n",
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

  // The page reads afresh, merges, and sends the whole document back.
  auto read = test::run_test_host(
      {test::host_request(1, "get_system_info"), test::host_request(2, "get_config")});
  ASSERT_TRUE(read[1].contains("value") && read[2].contains("value")) << read[1] << read[2];
  const Json loaded = read[2]["value"];
  auto merged = page_merge_for_lan(loaded, read[1]["value"]);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  const std::string token = (*merged)["token"].get<std::string>();
  std::string host_log;
  auto saved = test::run_test_host(
      {test::host_request(3, "save_config", {{"config", (*merged)["document"]}})}, &host_log);
  ASSERT_EQ(saved[3].value("value", Json()), "配置已保存") << saved[3] << "\n" << host_log;

  auto file = test::read_json(temp_->config_path());
  EXPECT_EQ(file["gateway"]["bind"], "custom") << file.dump(2);
  EXPECT_EQ(file["gateway"]["customBindHost"], "0.0.0.0");
  EXPECT_EQ(file["gateway"]["port"], port_);
  EXPECT_EQ(file["gateway"]["auth"]["mode"], "token");
  EXPECT_EQ(file["gateway"]["auth"]["token"], token);
  // The token is the page's own unless the running gateway had already written one.
  if (!loaded.contains("gateway") || !loaded["gateway"].contains("auth")) {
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
  // OpenClaw restarts itself for the new bind (after the requests it was
  // serving) and the manager waits for it. Its restart in place keeps the
  // address it listened on (or, on 2026.5, fails to start again), so the
  // manager then restarts the gateway once, never beside OpenClaw's own.
  auto log = manager_log();
  EXPECT_NE(log.find("[服务] 通用配置 已保存，等待 Gateway 载入新配置"), std::string::npos) << log;
  std::size_t restarts = 0;
  for (auto at = log.find("开始重启 OpenClaw 服务"); at != std::string::npos;
       at = log.find("开始重启 OpenClaw 服务", at + 1))
    ++restarts;
  EXPECT_EQ(restarts, 1u) << log;
}

}  // namespace
}  // namespace qm
