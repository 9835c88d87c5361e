#pragma once
// The one quick measurement of the gateway: does something run on its port,
// which process, for how long, with how much memory.

#include <cstdint>
#include <optional>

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
};
QM_RECORD(GatewayStatus, running, pid, port, uptime_seconds, memory_mb, cpu_percent)

// What runs on `port` right now, without touching the owner record.
GatewayStatus measure_gateway(std::uint16_t port);

// The gateway on the configured port. Keeps the owner record in step: removed
// when nothing runs, rewritten when its own gateway now shows another pid.
// Never fails.
GatewayStatus gateway_status();

}  // namespace qm::commands::service
