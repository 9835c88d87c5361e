#pragma once
// Stopping and restarting the gateway.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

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
Result<std::string> official_gateway_command(const std::string& action,
                                             std::uint64_t limit_seconds);

}  // namespace qm::commands::service
