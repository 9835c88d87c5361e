#pragma once
// Stopping and restarting the gateway, and the page's four service commands.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/service/gateway_status.h"
#include "utils/result.h"

namespace qm::commands::service {

// OpenClaw's own stop first, then the local clean-up of the port. Success:
// "服务已停止" or "服务未在运行"; the error is that of free_gateway_port.
Result<std::string> stop_gateway();

// stop_gateway, then start_gateway.
Result<std::string> restart_gateway();

// The line of an answer of `openclaw gateway stop|restart` that says that
// OpenClaw's own service is not installed (it exits 0 then, having done
// nothing), e.g. "Gateway service disabled."; none for any other answer.
std::optional<std::string> service_not_loaded_line(std::string_view output);

// The answer of `openclaw gateway stop|restart`, an answer that did nothing
// counting as a failure.
Result<std::string> official_gateway_command(const std::string& action, std::uint64_t limit_seconds);

using ServiceJob = std::function<Result<std::string>()>;

// Runs `job` on a background thread unless one runs already (then answers
// `busy_text`); the outcome goes to the service log under its label.
Result<std::string> spawn_service_job(std::string busy_text, std::string success_label, std::string failure_label,
                              ServiceJob job);

// The commands.
Result<std::string> start_service();
Result<std::string> restart_service();
Result<std::string> stop_service();
Result<GatewayStatus> get_service_status();

}  // namespace qm::commands::service
