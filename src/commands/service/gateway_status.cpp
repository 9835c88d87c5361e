#include "commands/service/gateway_status.h"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "base/locked_value.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_timings.h"

namespace qm::commands::service {
namespace {

std::atomic<int>& activity_count(GatewayActivity activity) {
  static std::atomic<int> counts[4]{0, 0, 0, 0};
  return counts[static_cast<int>(activity)];
}

bool active(GatewayActivity activity) {
  return activity_count(activity).load() > 0;
}

std::optional<std::string> current_activity() {
  if (active(GatewayActivity::kRestarting)) return "restarting";
  if (active(GatewayActivity::kStarting)) return "starting";
  if (active(GatewayActivity::kApplying)) return "applying";
  return std::nullopt;
}

LockedValue<std::optional<std::string>>& failure_reason() {
  static LockedValue<std::optional<std::string>> reason;
  return reason;
}

// Since when the recorded gateway has been alive without listening, seen by
// the status alone: no refresh of this run watches a restart in place that
// began before it (the manager itself was restarted meanwhile).
struct SilentGateway {
  platform::ProcessId pid{};
  std::chrono::steady_clock::time_point since;
};

LockedValue<std::optional<SilentGateway>>& silent_gateway() {
  static LockedValue<std::optional<SilentGateway>> silent;
  return silent;
}

// How long `pid` has been seen alive and not listening, counted from now on
// for a process not seen so before.
std::chrono::steady_clock::duration silent_for(platform::ProcessId pid) {
  auto now = std::chrono::steady_clock::now();
  auto since = now;
  silent_gateway().edit([&](std::optional<SilentGateway>& silent) {
    if (!silent || silent->pid != pid) silent = SilentGateway{pid, now};
    since = silent->since;
  });
  return now - since;
}

}  // namespace

void set_gateway_failure(std::string reason) {
  failure_reason().set(std::move(reason));
}

void clear_gateway_failure() {
  failure_reason().set(std::nullopt);
}

GatewayActivityScope::GatewayActivityScope(GatewayActivity activity) : activity_(activity) {
  ++activity_count(activity_);
}

GatewayActivityScope::~GatewayActivityScope() {
  --activity_count(activity_);
}

std::optional<platform::ProcessId> recorded_gateway(std::uint16_t port) {
  auto record = read_gateway_owner();
  if (!record || !record->pid || !is_pid_alive(*record->pid)) return std::nullopt;
  auto command = platform::process_command(*record->pid);
  if (!command || !is_openclaw_gateway_process(*command) ||
      !is_owned_gateway(*record, port, std::nullopt))
    return std::nullopt;
  return record->pid;
}

GatewayStatus measure_gateway(std::uint16_t port) {
  GatewayStatus status{.port = port};
  status.pid = first_listening_pid(port);
  if (!status.pid) {
    status.running = is_port_reachable(port);
    return status;
  }
  status.running = true;
  if (auto usage = platform::process_usage(*status.pid)) {
    if (usage->resident_bytes)
      status.memory_mb = static_cast<double>(*usage->resident_bytes) / 1024.0 / 1024.0;
    if (usage->started_at) {
      // Truncated toward zero: a start a moment "ahead" (coarse boot time) still reads 0.
      auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                  *usage->started_at);
      if (age.count() >= 0) status.uptime_seconds = static_cast<std::uint64_t>(age.count());
    }
  }
  return status;
}

GatewayStatus gateway_status() {
  auto status = measure_gateway(gateway_port());
  status.activity = current_activity();
  if (!status.running) {
    // A stop under way ends the recorded gateway and removes its record
    // itself.
    if (active(GatewayActivity::kStopping)) return status;
    // A failure outlives the refresh that met it, but not a later run of the
    // manager's own.
    if (!status.activity || status.activity == "applying")
      if (auto reason = failure_reason().get()) {
        status.activity = "failed";
        status.failure = std::move(reason);
        return status;
      }
    // OpenClaw restarting its gateway in place closes the listener for a
    // while; the process, and the record of it, stay.
    if (auto pid = recorded_gateway(status.port)) {
      auto silent = silent_for(*pid);
      if (status.activity) {
        if (status.activity == "applying") status.activity = "restarting";
        return status;
      }
      // Without a refresh to bound it, a restart in place that hangs would
      // read as restarting for good: past the bound a refresh would give it,
      // it reads as the failure it is, with the restart beside it.
      auto bound = gateway_timings().reload_listen_bound;
      if (silent >= bound) {
        status.activity = "failed";
        status.failure = fmt::format(
            "Gateway 进程 {} 仍在运行，但 {} 秒内未重新监听端口 {}", *pid,
            std::chrono::duration_cast<std::chrono::seconds>(bound).count(), status.port);
      } else {
        status.activity = "restarting";
      }
      return status;
    }
    silent_gateway().set(std::nullopt);
    // Measuring a stopped gateway takes a while (the reachability probe); a
    // start that got its listener meanwhile has just written its record.
    if (listening_pids(status.port).empty()) remove_gateway_owner();
    return status;
  }
  // Serving again (the user started it elsewhere, or OpenClaw came back late).
  clear_gateway_failure();
  silent_gateway().set(std::nullopt);
  if (auto record = read_gateway_owner();
      record && record->pid != status.pid && is_owned_gateway(*record, status.port, status.pid))
    (void)write_gateway_owner(status.port, status.pid);
  return status;
}

}  // namespace qm::commands::service
