#pragma once
// The page's four service commands. Start and restart run as a background job,
// one at a time, and answer at once; stop runs within its own call, after a
// start or restart that is still running.

#include <string>

#include "base/result.h"
#include "commands/service/gateway_status.h"

namespace qm::commands::service {

Result<std::string> start_service();
Result<std::string> restart_service();
Result<std::string> stop_service();
Result<GatewayStatus> get_service_status();

}  // namespace qm::commands::service
