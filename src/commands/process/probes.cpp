/*
 * Answers questions about the gateway and the installed OpenClaw by asking the port, the
 * `openclaw` program or the environment check anew at each call. The functions share no state of
 * their own apart from the logger, so they can be called in any order. A negative answer is
 * returned as a value, not as a failure.
 */
#include "commands/process/probes.h"

#include <chrono>

#include "base/log.h"
#include "commands/installer/environment_check.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/service/gateway_port.h"
#include "platform/loopback.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::process {
namespace {

spdlog::logger& logger() {
  return log::get(log::kProcess);
}

}  // namespace

Result<bool> probe_service_ready() {
  auto port = service::gateway_port();
  // The TCP check comes first, so a closed port is answered without the two HTTP requests. After
  // it, / is asked only when /health gave no success.
  if (!service::is_port_reachable(port)) return false;
  return service::http_probe(port, "/health") || service::http_probe(port, "/");
}

Result<bool> check_port_in_use(std::uint16_t port) {
  logger().info("[进程检查] 检查端口 {} 是否被占用...", port);
  bool in_use;
  if (port == service::kDefaultGatewayPort) {
    logger().debug("[进程检查] 使用 openclaw health 检查端口 18789...");
    // Only whether judged_text yields a value counts here; the text and the error are both
    // dropped.
    in_use = cli::judged_text(cli::run_openclaw({.args = {"health", "--timeout", "2000"},
                                                 .limit = cli::openclaw_limits().health}))
                 .has_value();
    logger().info("[进程检查] 端口 18789 状态: {}", in_use ? "被占用" : "空闲");
  } else {
    logger().debug("[进程检查] 使用 TCP 连接检查端口 {}...", port);
    in_use = platform::loopback_accepts(port, std::chrono::milliseconds(500));
    if (in_use) {
      logger().info("[进程检查] 端口 {} 被占用", port);
    } else {
      logger().info("[进程检查] 端口 {} 空闲", port);
    }
  }
  return in_use;
}

Result<std::optional<std::string>> get_openclaw_version() {
  logger().info("[进程检查] 获取 OpenClaw 版本...");
  auto version = installer::read_openclaw_version();
  if (version)
    logger().info("[进程检查] OpenClaw 版本: {}", *version);
  else
    logger().debug("[进程检查] 获取版本失败");
  return version;
}

Result<bool> check_openclaw_installed() {
  logger().info("[进程检查] 检查 OpenClaw 是否已安装...");
  bool installed = installer::check_environment_status().openclaw_installed;
  logger().info("[进程检查] OpenClaw 安装状态: {}", installed ? "已安装" : "未安装");
  return installed;
}

}  // namespace qm::commands::process
