/*
 * Answers the page's service commands. Start and restart share one slot for a background job,
 * which holds the gateway operation lock, forwards service lines while it works and logs its
 * outcome; the call itself returns a text at once. Stop and status run within their own call, and
 * the wait command takes its answer from the slot's last job.
 */
#include "commands/service/service_commands.h"

#include "commands/service/gateway_operation.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/service_log.h"

namespace qm::commands::service {
namespace {

// Runs `job` in the background unless a start or restart runs already (then
// answers `busy_text`); the outcome goes to the service log under its label.
Result<std::string> start_service_job(std::string busy_text, std::string success_label,
                                      std::string failure_label,
                                      Result<std::string> (*job)(const GatewayOperationLock&)) {
  auto started = gateway_start_slot().try_start(
      [job, success_label = std::move(success_label),
       failure_label = std::move(failure_label)](const JobProgress&) -> Result<std::string> {
        // Held until the job returns, and handed to it as the sign that the lock is taken.
        auto held = lock_gateway_operation();
        start_service_log_forwarder();
        auto outcome = job(held);
        if (outcome) {
          service_log("{}: {}", success_label, *outcome);
        } else {
          service_log("{}: {}", failure_label, outcome.error());
        }
        // Comes after the outcome line, so that line is still among those delivered to the page.
        stop_service_log_forwarder();
        return outcome;
      });
  // The outer result fails when the job could not be launched; an inner false means the slot is
  // busy, which the page gets as an ordinary text.
  if (!started) return fail("启动后台任务失败: {}", started.error());
  if (!*started) return busy_text;
  return std::string("服务正在后台继续启动，我会继续等待它就绪。");
}

}  // namespace

Result<std::string> start_service() {
  return start_service_job("服务正在后台启动，请稍候。", "[服务] 后台启动完成",
                           "[服务] 后台启动失败",
                           [](const GatewayOperationLock&) { return start_gateway(); });
}

Result<std::string> restart_service() {
  return start_service_job("服务正在后台继续启动，请稍候。", "[服务] 后台重启完成",
                           "[服务] 后台重启失败", restart_gateway);
}

Result<std::string> stop_service() {
  return stop_gateway(StopLines::kToPage);
}

Result<GatewayStatus> get_service_status() {
  return gateway_status();
}

Result<std::string> wait_service_job() {
  auto job = gateway_start_slot().last();
  if (!job) return std::string();
  return job->outcome();
}

}  // namespace qm::commands::service
