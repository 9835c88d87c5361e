#pragma once
// The one quick measurement of the gateway: is the manager's own gateway
// running (known by its owner record and its process, wherever it listens),
// else does something run on the configured port; which process, for how
// long, with how much memory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "commands/service/own_gateway.h"
#include "platform/process_table.h"

namespace qm::commands::service {

struct GatewayStatus {
  bool running = false;
  std::optional<platform::ProcessId> pid;
  std::uint16_t port = 0;
  std::optional<std::uint64_t> uptime_seconds;
  std::optional<double> memory_mb;
  // Not measured.
  std::optional<double> cpu_percent;
  // What is happening to the gateway while it is neither plainly up nor
  // plainly down: "restarting" (OpenClaw restarts it in place, or the manager
  // does), "starting" (a start runs and the gateway does not listen yet),
  // "applying" (a saved change is being taken up) or "failed" (see
  // `failure_cause`). None otherwise.
  std::optional<std::string> activity;
  // With "failed": why, in OpenClaw's or the manager's words.
  std::optional<std::string> failure;
  // With "failed", what failed: "save" (the restart a saved change needed),
  // "restart" (a restart in place that does not listen again), "start" (a
  // launched gateway that never listened) or "port" (another program holds
  // the gateway's port).
  std::optional<std::string> failure_cause;
  // The port openclaw.json names, while the manager's gateway listens on
  // another (`port`): the file was changed outside the manager, and a restart
  // moves the gateway.
  std::optional<std::uint16_t> configured_port;
  // Whether the manager launched the gateway that runs, starts or restarts
  // (its output is in gateway.log and gateway.err.log): false for one started
  // elsewhere (by hand, by OpenClaw's own service); none when none is known.
  std::optional<bool> launched;
};
QM_RECORD(GatewayStatus, running, pid, port, uptime_seconds, memory_mb, cpu_percent, activity,
          failure, failure_cause, configured_port, launched)

// Work of the manager that the status reports while it runs. Scopes may
// overlap; "restarting" wins over "starting", which wins over "applying". A
// stop reports nothing of its own, but its gateway, alive a moment after its
// listener closed, is then not taken for one restarting in place.
enum class GatewayActivity { kApplying, kRestarting, kStopping, kStarting };

// The restart a saved change needed failed: the status says "failed" with
// `reason` until a start, stop or restart of the manager's or the next
// refresh, while the gateway stays down or `gateway` (the one that ran at the
// failure) still serves.
void set_gateway_failure(std::string reason, std::optional<platform::ProcessId> gateway);
void clear_gateway_failure();

class GatewayActivityScope {
 public:
  explicit GatewayActivityScope(GatewayActivity activity);
  ~GatewayActivityScope();
  GatewayActivityScope(const GatewayActivityScope&) = delete;
  GatewayActivityScope& operator=(const GatewayActivityScope&) = delete;

 private:
  GatewayActivity activity_;
};

// How long the manager's gateway `own`, alive and listening nowhere, has been
// so as the status counts it: one launched and not listening yet since its
// launch; one that listened before since a status or a start of this run
// first found it silent. Past the readiness limit or the bound of a restart
// in place, the status reports it hung.
std::chrono::steady_clock::duration silent_for(const OwnGateway& own);

// What runs on `port` right now, without touching the owner record.
GatewayStatus measure_gateway(std::uint16_t port);

// The manager's own gateway (own_gateway in own_gateway.h) wherever it
// listens, also while it starts or restarts in place; its `pid` is that
// process. Else what runs on the configured port: an OpenClaw gateway of this
// installation started elsewhere (by hand, by OpenClaw's own service) runs;
// one on its way out is down; any other program there, another
// installation's gateway included, is no gateway, and the status says that it
// holds the port. Keeps the owner record in step (own_gateway does), and
// removes it when nothing runs. Never fails.
GatewayStatus gateway_status();

// Called by every status look between reading the manager's gateway (none
// when there is none) and judging it: a test holds a look there, as a busy
// machine may. None outside tests.
using StatusLookPause = std::function<void(const std::optional<OwnGateway>&)>;
void pause_status_looks_for_tests(StatusLookPause pause);

}  // namespace qm::commands::service
