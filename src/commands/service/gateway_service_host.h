#pragma once
// The mode --quenlow-service: this executable as the service that runs the
// gateway, started by systemd as a notify service (Type=notify). It runs
// `node openclaw.mjs --no-color gateway --port 18789` of the managed install
// as its child, reports READY once the child runs and STOPPING when it ends
// it, and supervises it once a second until a stop request (SIGTERM, SIGINT)
// comes or the child ends by itself, which is not restarted.
//
// Locations come from the switches --openclaw-home, --openclaw-state and
// --openclaw-config, else from the manager's own. Every failure goes to the
// manager log (of the manager's own state folder) as
// "[服务] systemd 服务运行失败: {}".

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::commands::service {

// The argument after the first argument that equals `name` exactly; none
// when the switch is missing or last.
std::optional<std::string> service_arg_value(std::span<const std::string> args,
                                             std::string_view name);

// Answers the process exit code: 0 after a regular stop, after the child
// ended by itself, and when the process was not started by systemd (then
// "[服务] 无法连接 systemd 服务管理器: {}" is logged and nothing runs);
// 1 after a failure, so that systemd shows the service as failed.
int run_gateway_service_host(std::span<const std::string> args);

}  // namespace qm::commands::service
