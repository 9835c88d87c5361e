#pragma once
// The log-on autostart run: start the gateway unless this manager's own
// gateway already runs, log the outcome, and end.

namespace qm::commands::service {

// Always answers the exit code 0; the outcome goes to the service log.
int run_autostart_service();

}  // namespace qm::commands::service
