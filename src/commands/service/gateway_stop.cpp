#include "commands/service/gateway_stop.h"

#include <thread>
#include <vector>

#include "base/locked_value.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_port.h"
#include "commands/service/gateway_process.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_status.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/own_gateway.h"
#include "commands/service/service_log.h"
#include "commands/service/unrecorded_gateway.h"
#include "platform/environment.h"
#include "platform/user_service.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {
namespace {

spdlog::logger& service_logger() {
  return log::get(log::kService);
}

// The local clean-up: the manager's own gateway wherever it listens (also
// while it listens nowhere, between the two sockets of a restart in place,
// or hung there), then an OpenClaw gateway left on the configured port. A
// program on the port that is no gateway is never ended: the stop fails on it
// only when it had nothing of its own to stop.
Result<std::string> stop_locally(std::uint16_t port) {
  bool stopped = false;
  if (auto own = own_gateway()) {
    auto where = own->listens() ? fmt::format("端口 {}", *own->listening_port(port))
                                : std::string("当前未监听端口");
    service_log("[服务] 结束管理器启动的 Gateway 进程 {}（{}）", own->pid, where);
    end_own_gateway(*own);
    for (auto listened : own->ports)
      (void)wait_port_free(listened, gateway_timings().forced_end_wait);
    stopped = true;
  }
  if (!listening_pids(port).empty()) {
    auto freed = free_gateway_port(port);
    if (!freed && !stopped) return fail(freed.error());
    if (!freed) service_log("[服务] {}", freed.error());
    stopped = stopped || freed.has_value();
  } else if (auto silent = silent_unrecorded_gateway()) {
    service_log("[服务] 结束此安装的 Gateway 进程 {}（当前未监听端口）", *silent);
    end_gateway_tree(*silent);
    stopped = true;
  }
  remove_gateway_owner();
  if (!stopped) return std::string("服务未在运行");
  service_log("[服务] 服务已停止");
  return std::string("服务已停止");
}

// OpenClaw's own stop ends a gateway through its systemd service, or (some
// releases) signals the listener, which the local clean-up does as well. For
// the gateway this manager started, with no OpenClaw service installed that
// could bring one back, it can do nothing the clean-up does not, and the
// start of its Node would be most of the stop's time. The same holds for the
// manager's gateway listening nowhere (restarting in place, or hung in it) or
// on another port than the file names, which OpenClaw's stop would not even
// find.
bool official_stop_adds_nothing(std::uint16_t port) {
  auto own = own_gateway();
  if (!own) return false;
  auto pids = listening_pids(port);
  if (pids.size() > 1 || (pids.size() == 1 && !own->listens_on(port))) return false;
  // A unit of another name is only known to OpenClaw through this variable.
  if (platform::env_var("OPENCLAW_SYSTEMD_UNIT")) return false;
  return !platform::service_unit_file_present("openclaw");
}

// A release that answered a stop with "service management skipped" (a
// gateway not run as its service, e.g. with the manager's state folder)
// answers every later one so, after seconds of starting its Node: the
// installation (its state folder) it said so for.
LockedValue<std::optional<std::string>>& official_stop_refused_for() {
  static LockedValue<std::optional<std::string>> refused;
  return refused;
}

bool official_stop_refused() {
  return official_stop_refused_for().get() == shell::openclaw_state_dir().string();
}

}  // namespace

bool refuses_service_management(std::string_view answer) {
  return answer.find("service management skipped") != std::string_view::npos;
}

std::optional<std::string> service_not_loaded_line(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    auto stop = output.find('\n', start);
    if (stop == std::string_view::npos) stop = output.size();
    auto line = trim(output.substr(start, stop - start));
    if (line == "Gateway service disabled." || line == "Gateway service missing." ||
        line == "Gateway service not loaded.")
      return std::string(line);
    start = stop + 1;
  }
  return std::nullopt;
}

bool asks_for_force(std::string_view answer) {
  return answer.find("--force") != std::string_view::npos &&
         (answer.find("re-run") != std::string_view::npos ||
          answer.find("rerun") != std::string_view::npos);
}

Result<std::string> official_gateway_command(const std::string& action,
                                             std::chrono::seconds limit) {
  auto run = [&](bool force) {
    std::vector<std::string> args{"gateway", action};
    if (force) args.emplace_back("--force");
    return cli::judged_text(cli::run_openclaw({.args = std::move(args), .limit = limit}));
  };
  auto answer = run(false);
  // 2026.9 refuses to stop or restart "the operator's gateway" without
  // --force when nobody can confirm at a terminal; the manager is that
  // operator here.
  if (!answer && asks_for_force(answer.error())) answer = run(true);
  auto output = QM_TRY(std::move(answer));
  if (auto line = service_not_loaded_line(output)) return fail(std::move(*line));
  return output;
}

namespace {

// A background start that has not yet taken the lock would otherwise bring
// the gateway up right after the stop.
GatewayOperationLock lock_after_start_in_flight() {
  if (auto start = gateway_start_slot().last()) start->wait();
  return lock_gateway_operation();
}

}  // namespace

Result<std::string> stop_gateway(StopLines lines) {
  auto held = lock_after_start_in_flight();
  if (lines == StopLines::kLogsOnly) return stop_gateway(held);
  start_service_log_forwarder();
  auto outcome = stop_gateway(held);
  stop_service_log_forwarder();
  return outcome;
}

GatewayOperationLock stop_gateway_and_hold() {
  auto held = lock_after_start_in_flight();
  (void)stop_gateway(held);
  return held;
}

Result<std::string> stop_gateway(const GatewayOperationLock&) {
  GatewayActivityScope stopping(GatewayActivity::kStopping);
  clear_gateway_failure();
  service_log("[服务] 开始停止 OpenClaw 服务");
  auto port = gateway_port();
  auto timings = gateway_timings();
  if (official_stop_adds_nothing(port)) {
    service_log("[服务] 未安装 OpenClaw 自身的服务，跳过 openclaw gateway stop，直接本地停止");
    return stop_locally(port);
  }
  if (official_stop_refused()) {
    service_log(
        "[服务] OpenClaw 不管理这个 Gateway 的服务，跳过 openclaw gateway stop，直接本地停止");
    return stop_locally(port);
  }
  auto official = official_gateway_command("stop", timings.stop_limit);
  if (refuses_service_management(official ? *official : official.error())) {
    official_stop_refused_for().set(shell::openclaw_state_dir().string());
    service_log("[服务] OpenClaw 不管理这个 Gateway 的服务，直接本地停止");
    return stop_locally(port);
  }

  if (!official) {
    service_logger().warn("[服务] openclaw gateway stop 失败，将回退到本地端口清理: {}",
                          official.error());
    service_log("[服务] openclaw gateway stop 失败，回退到本地端口清理: {}", official.error());
  } else {
    auto output = trim(*official);
    if (!output.empty()) {
      service_log("[服务] openclaw gateway stop: {}", output);
    } else {
      service_log("[服务] 已请求 openclaw gateway stop");
    }
    // OpenClaw's stop only finds a gateway that listens on the configured
    // port or holds its lock: one of ours reloading in place does neither for
    // that moment, outlives the freed port and is back on it right after.
    auto own = own_gateway();
    std::optional<ProcessId> recorded;
    if (own) recorded = own->pid;
    bool port_freed = wait_port_free(port, timings.stop_port_wait);
    if (port_freed && (!recorded || ended_within(*recorded, timings.graceful_end_wait)) &&
        !silent_unrecorded_gateway()) {
      service_log("[服务] Gateway 已通过官方停止流程退出");
      remove_gateway_owner();
      service_log("[服务] 服务已停止");
      return std::string("服务已停止");
    }
    if (port_freed) {
      service_log("[服务] openclaw gateway stop 已执行，但 Gateway 进程 {} 仍在运行，继续本地清理",
                  *recorded);
    } else {
      service_logger().warn(
          "[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，将继续本地清理", port);
      service_log("[服务] openclaw gateway stop 已执行，但端口 {} 尚未释放，继续本地清理", port);
    }
  }

  return stop_locally(port);
}

Result<std::string> restart_gateway(const GatewayOperationLock& held) {
  GatewayActivityScope restarting(GatewayActivity::kRestarting);
  service_log("[服务] 开始重启 OpenClaw 服务");
  QM_TRY(stop_gateway(held));
  return start_gateway();
}

}  // namespace qm::commands::service
