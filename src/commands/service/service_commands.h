#pragma once
// The page's service commands. Start and restart run as a background job,
// one at a time, and answer at once; the page learns how the job ended from
// wait_service_job. Stop runs within its own call, after a start or restart
// that is still running.

#include <string>

#include "base/result.h"
#include "commands/service/gateway_status.h"

namespace qm::commands::service {

Result<std::string> start_service();
Result<std::string> restart_service();
Result<std::string> stop_service();
Result<GatewayStatus> get_service_status();

// Waits for the running start or restart job, else takes the last one, and
// answers what it answered: its text, or its error as the failure. The empty
// text when no job ran yet.
Result<std::string> wait_service_job();

}  // namespace qm::commands::service
