#include "commands/service/gateway_stop.h"

#include "base/log.h"
#include "base/text.h"
#include "commands/openclaw_output.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/service_log.h"
#include "utils/shell/runners.h"

namespace qm::commands::service {
namespace {

spdlog::logger& service_logger() {
  return log::get(log::kService);
}

}  // namespace

std::optional<std::string> service_not_loaded_line(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    auto stop = output.find('\n', start);
    if (stop == std::string_view::npos) stop = output.size();
    auto line = trim(output.substr(start, stop - start));
    if (line == "Gateway service disabled." || line == "Gateway service missing." ||
        line == "Gateway service not loaded.")
      return std::string(line);
    start = stop + 1;
  }
  return std::nullopt;
}

Result<std::string> official_gateway_command(const std::string& action,
                                             std::uint64_t limit_seconds) {
  auto output = QM_TRY(
      judge_openclaw_result(shell::run_openclaw_timeout({"gateway", action}, limit_seconds)));
  if (auto line = service_not_loaded_line(output)) return fail(std::move(*line));
  return output;
}

namespace {

// A background start that has not yet taken the lock would otherwise bring
// the gateway up right after the stop.
GatewayOperationLock lock_after_start_in_flight() {
  if (auto start = gateway_start_slot().last()) start->wait();
  return lock_gateway_operation();
}

}  // namespace

Result<std::string> stop_gateway(StopLines lines) {
  auto held = lock_after_start_in_flight();
  if (lines == StopLines::kLogsOnly) return stop_gateway(held);
  start_service_log_forwarder();
  auto outcome = stop_gateway(held);
  stop_service_log_forwarder();
  return outcome;
}

GatewayOperationLock stop_gateway_and_hold() {
  auto held = lock_after_start_in_flight();
  (void)stop_gateway(held);
  return held;
}

Result<std::string> stop_gateway(const GatewayOperationLock&) {
  service_log("[服务] 开始停止 OpenClaw 服务");
  auto port = gateway_port();
  auto timings = gateway_timings();
  auto official = official_gateway_command("stop", timings.stop_limit_seconds);

  if (!official) {
    service_logger().warn("[服务] openclaw gateway stop 失败，将回退到本地端口清理: {}",
                          official.error());
    service_log("[服务] openclaw gateway stop 失败，回退到本地端口清理: {}", official.error());
  } else {
    auto output = trim(*official);
    if (!output.empty()) {
      service_log("[服务] openclaw gateway stop: {}", output);
    } else {
      service_log("[服务] 已请求 openclaw gateway stop");
    }
    if (wait_port_free(port, timings.stop_port_wait)) {
      service_log("[服务] Gateway 已通过官方停止流程退出");
      remove_gateway_owner();
      service_log("[服务] 服务已停止");
      return std::string("服务已停止");
    }
    service_logger().warn("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，将继续本地清理",
                          port);
    service_log("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，继续本地清理", port);
  }

  if (!listening_pids(port).empty()) {
    QM_TRY_STATUS(free_gateway_port(port));
    remove_gateway_owner();
    service_log("[服务] 服务已停止");
    return std::string("服务已停止");
  }
  remove_gateway_owner();
  return std::string("服务未在运行");
}

Result<std::string> restart_gateway(const GatewayOperationLock& held) {
  service_log("[服务] 开始重启 OpenClaw 服务");
  QM_TRY(stop_gateway(held));
  return start_gateway();
}

}  // namespace qm::commands::service
