#include "commands/service/gateway_status.h"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "base/locked_value.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_process.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/own_gateway.h"
#include "commands/service/unrecorded_gateway.h"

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

struct GatewayFailure {
  std::string reason;
  std::optional<platform::ProcessId> gateway;
};

LockedValue<std::optional<GatewayFailure>>& gateway_failure() {
  static LockedValue<std::optional<GatewayFailure>> failure;
  return failure;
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

LockedValue<StatusLookPause>& status_look_pause() {
  static LockedValue<StatusLookPause> pause;
  return pause;
}

}  // namespace

std::chrono::steady_clock::duration silent_for(const OwnGateway& own) {
  if (own.starting()) {
    silent_gateway().set(std::nullopt);
    auto usage = platform::process_usage(own.pid);
    if (!usage || !usage->started_at) return std::chrono::steady_clock::duration::zero();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::system_clock::now() - *usage->started_at);
  }
  auto now = std::chrono::steady_clock::now();
  auto since = now;
  silent_gateway().edit([&](std::optional<SilentGateway>& silent) {
    if (!silent || silent->pid != own.pid) silent = SilentGateway{own.pid, now};
    since = silent->since;
  });
  return now - since;
}

void set_gateway_failure(std::string reason, std::optional<platform::ProcessId> gateway) {
  gateway_failure().set(GatewayFailure{std::move(reason), gateway});
}

void clear_gateway_failure() {
  gateway_failure().set(std::nullopt);
}

GatewayActivityScope::GatewayActivityScope(GatewayActivity activity) : activity_(activity) {
  ++activity_count(activity_);
}

GatewayActivityScope::~GatewayActivityScope() {
  --activity_count(activity_);
}

namespace {

// The memory and age of the process `status.pid`.
void measure_process(GatewayStatus& status) {
  if (auto usage = platform::process_usage(*status.pid)) {
    if (usage->resident_bytes)
      status.memory_mb = static_cast<double>(*usage->resident_bytes) / 1024.0 / 1024.0;
    if (usage->started_at) {
      // Truncated toward zero: a start a moment "ahead" (a clock tick's rounding) still reads 0.
      auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                  *usage->started_at);
      if (age.count() >= 0) status.uptime_seconds = static_cast<std::uint64_t>(age.count());
    }
  }
}

}  // namespace

namespace {

// What runs on `port`, whose first listener is `listener`.
GatewayStatus measured(std::uint16_t port, std::optional<platform::ProcessId> listener) {
  GatewayStatus status{.pid = listener, .port = port};
  if (!status.pid) {
    status.running = is_port_reachable(port);
    return status;
  }
  status.running = true;
  measure_process(status);
  return status;
}

}  // namespace

GatewayStatus measure_gateway(std::uint16_t port) {
  return measured(port, first_listening_pid(port));
}

namespace {

void show_failure(GatewayStatus& status, std::string reason, std::string cause) {
  status.activity = "failed";
  status.failure = std::move(reason);
  status.failure_cause = std::move(cause);
}

// A failed refresh, while it still describes the gateway: down, or the one
// that ran when it failed.
bool show_refresh_failure(GatewayStatus& status, std::optional<platform::ProcessId> serving) {
  auto failure = gateway_failure().get();
  if (!failure) return false;
  if (serving && failure->gateway != serving) {
    // Serving again (the user started it elsewhere, or it came back late).
    clear_gateway_failure();
    return false;
  }
  show_failure(status, std::move(failure->reason), "save");
  return true;
}

// The manager's gateway, listening.
GatewayStatus listening_status(const OwnGateway& own, std::uint16_t configured,
                               std::optional<std::string> activity) {
  GatewayStatus status{.running = true, .pid = own.pid, .port = *own.listening_port(configured)};
  status.launched = true;
  measure_process(status);
  if (status.port != configured) status.configured_port = configured;
  silent_gateway().set(std::nullopt);
  status.activity = std::move(activity);
  if (!status.activity || status.activity == "applying") show_refresh_failure(status, own.pid);
  return status;
}

// The manager's gateway (`launched`, else one of this installation started
// elsewhere), alive and listening nowhere: starting, restarting in place, or
// hung in either.
GatewayStatus silent_status(const OwnGateway& own, std::uint16_t configured, bool launched,
                            std::optional<std::string> activity) {
  GatewayStatus status{.port = configured, .activity = std::move(activity)};
  status.launched = launched;
  // A stop under way ends it and removes its record itself.
  if (active(GatewayActivity::kStopping)) return status;
  if ((!status.activity || status.activity == "applying") && show_refresh_failure(status, {}))
    return status;
  auto timings = gateway_timings();
  auto whole_seconds = [](auto span) {
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
  };
  auto silent = silent_for(own);
  if (own.starting()) {
    if (status.activity) return status;
    // Launched by another run of the manager (the log-on autostart): starting
    // for as long as a start of this run would wait for it.
    if (silent < timings.readiness_limit) {
      status.activity = "starting";
    } else {
      show_failure(status,
                   fmt::format("Gateway 进程 {} 启动后 {} 秒内未监听端口 {}", own.pid,
                               whole_seconds(timings.readiness_limit), own.record.port),
                   "start");
    }
    return status;
  }
  // OpenClaw restarting its gateway in place closes the listener for a while.
  if (status.activity) {
    if (status.activity == "applying") status.activity = "restarting";
    return status;
  }
  // Without a refresh to bound it, a restart in place that hangs would read
  // as restarting for good: past the bound a refresh would give it, it reads
  // as the failure it is, with the restart beside it.
  if (silent >= timings.reload_listen_bound) {
    show_failure(status,
                 fmt::format("Gateway 进程 {} 仍在运行，但 {} 秒内未重新监听端口 {}", own.pid,
                             whole_seconds(timings.reload_listen_bound), own.record.port),
                 "restart");
  } else {
    status.activity = "restarting";
  }
  return status;
}

// No gateway of the manager's runs: what is on the configured port, or a
// gateway of this installation started elsewhere that listens nowhere,
// which restarts in place (or hangs there) as the manager's own would.
GatewayStatus port_status(std::uint16_t port, std::optional<std::string> activity) {
  auto listener = first_listening_pid(port);
  if (!listener) {
    if (auto silent = silent_unrecorded_gateway())
      return silent_status({.pid = *silent, .record = {.pid = *silent, .port = port}, .ports = {}},
                           port, false, std::move(activity));
  }
  auto status = measured(port, listener);
  status.activity = activity;
  silent_gateway().set(std::nullopt);
  if (status.pid) {
    auto look = look_at_gateway_process(*status.pid);
    if (look && look->kind == GatewayProcessKind::kEnding) {
      // On its way out, as a gateway that has ended is: neither running nor
      // another program.
      status = GatewayStatus{.port = port, .activity = status.activity};
    } else if (look && look->kind != GatewayProcessKind::kGateway) {
      // Not this installation's gateway: what holds its port, and why no
      // gateway can start.
      auto holder = *status.pid;
      status = GatewayStatus{.port = port, .activity = std::move(activity)};
      if (status.activity && status.activity != "applying") return status;
      if (!show_refresh_failure(status, {}))
        show_failure(status,
                     fmt::format("端口 {} 被其他程序占用（PID {}: {}）", port, holder, look->name),
                     "port");
      return status;
    }
  }
  if (status.running) {
    // A gateway of this installation that the manager did not start.
    if (status.pid) {
      note_unrecorded_gateway(*status.pid);
      status.launched = false;
    }
    if (!status.activity || status.activity == "applying") show_refresh_failure(status, status.pid);
    return status;
  }
  if (active(GatewayActivity::kStopping)) return status;
  if (!status.activity || status.activity == "applying") show_refresh_failure(status, {});
  // Measuring a stopped gateway takes a while (the reachability probe); a
  // start that got its listener meanwhile has just written its record.
  if (listening_pids(port).empty() && !own_gateway()) remove_gateway_owner();
  return status;
}

}  // namespace

GatewayStatus gateway_status() {
  // Taken before the gateway is looked at: a start or restart that ends
  // during the look has by then left the record and the listener it ends
  // with, so a launch not listening yet is never judged as if no start
  // waited for it.
  auto activity = current_activity();
  auto configured = gateway_port();
  auto own = own_gateway();
  if (auto pause = status_look_pause().get()) pause(own);
  if (!own) return port_status(configured, std::move(activity));
  if (own->listens()) return listening_status(*own, configured, std::move(activity));
  return silent_status(*own, configured, true, std::move(activity));
}

void pause_status_looks_for_tests(StatusLookPause pause) {
  status_look_pause().set(std::move(pause));
}

}  // namespace qm::commands::service
