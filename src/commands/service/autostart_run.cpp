#include "commands/service/autostart_run.h"

#include "commands/service/gateway_start.h"
#include "commands/service/own_gateway.h"
#include "commands/service/service_log.h"

namespace qm::commands::service {
namespace {

// The gateway the manager left running is left so, wherever it listens; any
// other OpenClaw gateway on the port is ended by the start.
Result<std::string> autostart_outcome() {
  if (auto own = own_gateway(); own && own->listens()) return std::string("服务已在运行中");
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
