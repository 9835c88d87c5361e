#include "commands/service/autostart_run.h"

#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/service_log.h"

namespace qm::commands::service {
namespace {

Result<std::string> autostart_outcome() {
  auto status = gateway_status();
  if (status.running) {
    if (auto record = read_gateway_owner();
        record && is_owned_gateway(*record, status.port, status.pid))
      return std::string("服务已在运行中");
    QM_TRY_STATUS(free_gateway_port(status.port));
  }
  return start_gateway();
}

}  // namespace

int run_autostart_service() {
  service_log("[服务] 开机自启动触发，准备启动 OpenClaw 服务");
  auto outcome = autostart_outcome();
  if (outcome) {
    service_log("[服务] 开机自启动完成: {}", *outcome);
  } else {
    service_log("[服务] 开机自启动失败: {}", outcome.error());
  }
  return 0;
}

}  // namespace qm::commands::service
