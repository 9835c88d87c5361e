#pragma once
// Stopping and restarting the gateway. Every stop holds the gateway-operation
// lock: stop_gateway() and stop_gateway_and_hold() take it once a background
// start or restart still running has ended, so that the stop ends what that
// brought up instead of racing it (a gateway that comes up after the stop
// would run from files an update is replacing). The stop's body and the
// restart take the held lock as a parameter, so that only a holder of the
// lock can call them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/service/gateway_operation.h"

namespace qm::commands::service {

// Where the stop's service lines go besides the logs.
enum class StopLines {
  kLogsOnly,
  kToPage,  // as `service:log` events while the stop runs (the page's stop)
};

// The entry of every stop but the restart's: waits for a background start or
// restart that still runs, takes the gateway-operation lock and runs the stop
// below.
Result<std::string> stop_gateway(StopLines lines = StopLines::kLogsOnly);

// For work that replaces or removes the gateway's files (update, uninstall):
// the same stop, its lines in the logs only, and the lock stays with the
// caller until the files are in place, so that a start asked for meanwhile
// waits and never runs from a half-replaced install. The work must not start,
// stop or refresh the gateway itself while it holds the lock.
[[nodiscard]] GatewayOperationLock stop_gateway_and_hold();

// `openclaw gateway stop`, then the local clean-up: the manager's own gateway
// is ended wherever it listens (or while it listens nowhere), then another
// gateway of this installation on the configured port. OpenClaw's stop is
// left out where it could add nothing: for the manager's own gateway, with
// nothing else on the configured port, when OpenClaw has no service of its
// own installed; and for an installation whose state folder the release said
// it does not manage. When OpenClaw's stop freed the port and ended the
// recorded gateway, nothing more is done. Success: "服务已停止" or "服务未在运行";
// the error is that of free_gateway_port, only when nothing of the manager's
// own was stopped.
Result<std::string> stop_gateway(const GatewayOperationLock& held);

// The stop, then start_gateway.
Result<std::string> restart_gateway(const GatewayOperationLock& held);

// The line of an answer of `openclaw gateway stop|restart` that says that
// OpenClaw's own service is not installed (it exits 0 then, having done
// nothing), e.g. "Gateway service disabled."; none for any other answer.
std::optional<std::string> service_not_loaded_line(std::string_view output);

// Whether an answer of `openclaw gateway stop|restart` says that the release
// does not manage this gateway as a service ("service management skipped"):
// it did nothing, and will do nothing at the next stop either.
bool refuses_service_management(std::string_view answer);

// Whether an answer of `openclaw gateway stop|restart` refuses for want of
// --force.
bool asks_for_force(std::string_view answer);

// The answer of `openclaw gateway stop|restart`, an answer that did nothing
// counting as a failure. Run again with --force when the release asks for it.
Result<std::string> official_gateway_command(const std::string& action, std::chrono::seconds limit);

}  // namespace qm::commands::service
