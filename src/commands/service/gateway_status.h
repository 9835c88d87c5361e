#pragma once
// The one quick measurement of the gateway: does something run on its port,
// which process, for how long, with how much memory.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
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
  // "applying" (a saved change is being taken up) or "failed" (the restart a
  // saved change needed failed, and the gateway is down). None otherwise.
  std::optional<std::string> activity;
  // With "failed": why, in OpenClaw's or the manager's words.
  std::optional<std::string> failure;
};
QM_RECORD(GatewayStatus, running, pid, port, uptime_seconds, memory_mb, cpu_percent, activity,
          failure)

// Work of the manager that the status reports while it runs. Scopes may
// overlap; "restarting" wins over "starting", which wins over "applying". A
// stop reports nothing of its own, but its gateway, alive a moment after its
// listener closed, is then not taken for one restarting in place.
enum class GatewayActivity { kApplying, kRestarting, kStopping, kStarting };

// The restart a saved change needed failed: the status says "failed" with
// `reason` while the gateway stays down and nothing else runs, until a start,
// stop or restart of the manager's or the next refresh.
void set_gateway_failure(std::string reason);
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

// The gateway this installation started, while its recorded process is
// alive and still an OpenClaw gateway of this installation on `port`,
// whether or not it listens at the moment: OpenClaw closes its listener for
// the whole of a restart in place.
std::optional<platform::ProcessId> recorded_gateway(std::uint16_t port);

// What runs on `port` right now, without touching the owner record.
GatewayStatus measure_gateway(std::uint16_t port);

// The gateway on the configured port. Keeps the owner record in step: removed
// when nothing runs (a recorded gateway restarting in place still runs),
// rewritten when its own gateway now shows another pid. Never fails.
GatewayStatus gateway_status();

}  // namespace qm::commands::service
