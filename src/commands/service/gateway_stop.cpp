#include "commands/service/gateway_stop.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "app/logging.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_start.h"
#include "commands/service/service_log.h"
#include "utils/shell/runners.h"
#include "utils/text.h"

namespace qm::commands::service {
namespace {

spdlog::logger& service_logger() { return log::get("quenlow_manager::commands::service"); }

struct ServiceJobBusy {
  std::mutex mutex;
  bool busy = false;
};

ServiceJobBusy& service_job_busy() {
  static ServiceJobBusy flag;
  return flag;
}

void service_job_thread(const ServiceJob& job, const std::string& success_label,
                        const std::string& failure_label) {
  start_service_log_forwarder();
  auto outcome = job();
  if (outcome) {
    service_log_string(fmt::format("{}: {}", success_label, *outcome));
  } else {
    service_log_string(fmt::format("{}: {}", failure_label, outcome.error()));
  }
  {
    auto& flag = service_job_busy();
    std::lock_guard lock(flag.mutex);
    flag.busy = false;
  }
  stop_service_log_forwarder();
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

Result<std::string> official_gateway_command(const std::string& action, std::uint64_t limit_seconds) {
  auto output = QM_TRY(shell::run_openclaw_timeout({"gateway", action}, limit_seconds));
  if (auto line = service_not_loaded_line(output)) return fail(std::move(*line));
  return output;
}

Result<std::string> stop_gateway() {
  service_log("[服务] 开始停止 OpenClaw 服务");
  auto port = gateway_port();
  auto official = official_gateway_command("stop", 20);

  if (!official) {
    service_logger().warn("[服务] openclaw gateway stop 失败，将回退到本地端口清理: {}", official.error());
    service_log_string(fmt::format("[服务] openclaw gateway stop 失败，回退到本地端口清理: {}", official.error()));
  } else {
    auto output = trim(*official);
    if (!output.empty()) {
      service_log_string(fmt::format("[服务] openclaw gateway stop: {}", output));
    } else {
      service_log("[服务] 已请求 openclaw gateway stop");
    }
    if (wait_port_free(port, 4400)) {
      service_log("[服务] Gateway 已通过官方停止流程退出");
      remove_gateway_owner();
      service_log("[服务] 服务已停止");
      return std::string("服务已停止");
    }
    service_logger().warn("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，将继续本地清理", port);
    service_log_string(fmt::format("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，继续本地清理", port));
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

Result<std::string> restart_gateway() {
  service_log("[服务] 开始重启 OpenClaw 服务");
  QM_TRY(stop_gateway());
  return start_gateway();
}

Result<std::string> spawn_service_job(std::string busy_text, std::string success_label,
                                      std::string failure_label, ServiceJob job) {
  auto& flag = service_job_busy();
  {
    std::lock_guard lock(flag.mutex);
    if (flag.busy) return busy_text;
    flag.busy = true;
  }
  try {
    std::thread([job = std::move(job), success_label = std::move(success_label),
                 failure_label = std::move(failure_label)] {
      service_job_thread(job, success_label, failure_label);
    }).detach();
  } catch (const std::system_error& error) {
    std::lock_guard lock(flag.mutex);
    flag.busy = false;
    return fail("启动后台任务失败: {}", error.what());
  }
  return std::string("服务正在后台继续启动，我会继续等待它就绪。");
}

Result<std::string> start_service() {
  return spawn_service_job("服务正在后台启动，请稍候。", "[服务] 后台启动完成", "[服务] 后台启动失败",
                           start_gateway);
}

Result<std::string> restart_service() {
  return spawn_service_job("服务正在后台继续启动，请稍候。", "[服务] 后台重启完成", "[服务] 后台重启失败",
                           restart_gateway);
}

Result<std::string> stop_service() {
  start_service_log_forwarder();
  auto outcome = stop_gateway();
  stop_service_log_forwarder();
  return outcome;
}

Result<GatewayStatus> get_service_status() { return gateway_status(); }

}  // namespace qm::commands::service
