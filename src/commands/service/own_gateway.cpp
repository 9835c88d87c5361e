#include "commands/service/own_gateway.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "commands/service/gateway_port.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/service_log.h"

namespace qm::commands::service {
namespace {

bool has_port(const std::vector<std::uint16_t>& ports, std::uint16_t port) {
  return std::ranges::find(ports, port) != ports.end();
}

// Why the record does not describe the process its id names now; none when it does.
std::optional<std::string> why_stale(const GatewayOwnerRecord& record, platform::ProcessId pid) {
  auto process = platform::process_identity(pid);
  if (!process) return "进程已退出";
  if (record.process_started && record.boot_id) {
    if (*record.boot_id != process->boot) return "系统已重新启动，该 PID 属于其他进程";
    if (*record.process_started != process->started) return "该 PID 已属于其他进程";
    return std::nullopt;
  }
  // An older record: only the process that is the gateway and listens where
  // the record says.
  auto command = platform::process_command(pid);
  if (!command || !is_openclaw_gateway_process(*command)) return "该 PID 不是 OpenClaw Gateway";
  if (!has_port(platform::listening_ports_of(pid), record.port))
    return fmt::format("该进程未监听端口 {}", record.port);
  return std::nullopt;
}

void forget_stale_record(platform::ProcessId pid, const std::string& why) {
  remove_gateway_owner();
  service_log(
      "[服务] gateway-owner.json 记录的 Gateway 进程 {} 已失效（{}），已移除该记录，不会结束该进程",
      pid, why);
}

}  // namespace

bool OwnGateway::listens_on(std::uint16_t port) const {
  return has_port(ports, port);
}

std::optional<std::uint16_t> OwnGateway::listening_port(std::uint16_t preferred) const {
  if (listens_on(preferred)) return preferred;
  if (ports.empty()) return std::nullopt;
  return ports.front();
}

std::optional<OwnGateway> own_gateway() {
  auto record = read_gateway_owner();
  if (!record || !is_own_record(*record)) return std::nullopt;
  if (!record->pid) {
    // Written when only a connection proved the gateway up: the gateway that
    // listens on its port now, if any, is taken for it and recorded.
    auto listener = first_listening_pid(record->port);
    auto command = listener ? platform::process_command(*listener) : std::nullopt;
    if (!command || !is_openclaw_gateway_process(*command)) return std::nullopt;
    (void)write_gateway_owner(record->port, *listener);
    record = read_gateway_owner();
    if (!record || !record->pid) return std::nullopt;
  }
  auto pid = *record->pid;
  if (auto why = why_stale(*record, pid)) {
    // A gateway that simply ended leaves its record behind as a matter of
    // course; only a record naming a process that lives is worth a word.
    if (platform::is_process_alive(pid)) {
      forget_stale_record(pid, *why);
    } else {
      remove_gateway_owner();
    }
    return std::nullopt;
  }
  if (!record->process_started) {
    // Completed, so that it holds once the gateway restarts in place.
    (void)write_gateway_owner(record->port, pid, record->listening.value_or(true));
    if (auto completed = read_gateway_owner()) record = std::move(completed);
  }
  OwnGateway gateway{.pid = pid, .record = std::move(*record), .ports = {}};
  gateway.ports = platform::listening_ports_of(pid);
  return gateway;
}

void end_own_gateway(const OwnGateway& gateway) {
  auto timings = gateway_timings();
  kill_process_tree(gateway.pid, false);
  if (!ended_within(gateway.pid, timings.graceful_end_wait)) {
    kill_process_tree(gateway.pid, true);
    (void)ended_within(gateway.pid, timings.forced_end_wait);
  }
  remove_gateway_owner();
}

}  // namespace qm::commands::service
