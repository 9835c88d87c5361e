#pragma once
// The page's four service commands. Start and restart run as a background job,
// one at a time, and answer at once; stop runs within its own call, after a
// start or restart that is still running.

#include <optional>
#include <string>

#include "base/job.h"
#include "base/result.h"
#include "commands/service/gateway_status.h"

namespace qm::commands::service {

Result<std::string> start_service();
Result<std::string> restart_service();
Result<std::string> stop_service();
Result<GatewayStatus> get_service_status();

// The running background start or restart, else the last one.
std::optional<JobHandle> last_service_job();

}  // namespace qm::commands::service
