#include "commands/service/own_gateway.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "commands/service/gateway_port.h"
#include "commands/service/gateway_process.h"
#include "commands/service/service_log.h"

namespace qm::commands::service {
namespace {

bool has_port(const std::vector<std::uint16_t>& ports, std::uint16_t port) {
  return std::ranges::find(ports, port) != ports.end();
}

// Whether `pid` is the manager or a process it descends from.
bool runs_the_manager(platform::ProcessId pid) {
  // Bounded, should the parents the system lists ever run in a circle.
  constexpr int kDeepest = 4096;
  std::optional<platform::ProcessId> at = platform::current_process_id();
  for (int depth = 0; at && depth < kDeepest; ++depth, at = platform::parent_process_id(*at))
    if (*at == pid) return true;
  return false;
}

// Whether the record says which process its id named: when it started, and in
// which boot. Older versions wrote neither.
bool names_its_process(const GatewayOwnerRecord& record) {
  return record.process_started && record.boot_id;
}

// What tells against a recorded process.
struct NotOurs {
  std::string why;
  // It has ended, or is on its way out: the record goes as a matter of course.
  bool ended = false;
};

// Why the process `pid` is not the gateway the record describes; none when it
// is. The record proves which process it names, not that the process is
// ours: anyone can read a process's start and boot, and anyone who can write
// the file can name any process in it. Nor does it prove that the process
// runs for this installation: another installation's manager may have
// launched it.
std::optional<NotOurs> why_not_ours(const GatewayOwnerRecord& record, platform::ProcessId pid) {
  auto process = platform::process_identity(pid);
  if (!process) return NotOurs{.why = "进程已退出", .ended = true};
  if (names_its_process(record)) {
    if (*record.boot_id != process->boot) return NotOurs{"系统已重新启动，该 PID 属于其他进程"};
    if (*record.process_started != process->started) return NotOurs{"该 PID 已属于其他进程"};
  }
  auto look = look_at_gateway_process(pid);
  if (!look || look->kind == GatewayProcessKind::kEnding)
    return NotOurs{.why = "进程已退出", .ended = true};
  if (look->kind == GatewayProcessKind::kNotGateway) return NotOurs{"该 PID 不是 OpenClaw Gateway"};
  if (look->kind == GatewayProcessKind::kOtherInstallation)
    return NotOurs{"该 Gateway 不是为此安装的状态目录和配置运行的"};
  // Ending it would end the manager too.
  if (runs_the_manager(pid)) return NotOurs{"该 PID 是管理器自身或其上级进程"};
  // An older record does not say which process it names: only the gateway
  // that listens where it says.
  if (!names_its_process(record) && !has_port(platform::listening_ports_of(pid), record.port))
    return NotOurs{fmt::format("该进程未监听端口 {}", record.port)};
  return std::nullopt;
}

void forget_stale_record(platform::ProcessId pid, const std::string& why) {
  remove_gateway_owner();
  service_log(
      "[服务] gateway-owner.json 记录的 Gateway 进程 {} 已失效（{}），已移除该记录，不会结束该进程",
      pid, why);
}

// Brings the record in step with what its gateway does now: where it
// listens, that it has listened, and (for an older record) which process it
// is, so that it holds once the gateway restarts in place. Written only when
// it says otherwise.
void keep_record_in_step(OwnGateway& gateway) {
  auto& record = gateway.record;
  auto port = gateway.listening_port(record.port).value_or(record.port);
  bool listening = gateway.listens() || record.listening.value_or(true);
  if (record.pid == gateway.pid && record.port == port && record.listening == listening &&
      names_its_process(record))
    return;
  (void)write_gateway_owner(port, gateway.pid, listening);
  if (auto written = read_gateway_owner(); written && written->pid == gateway.pid) {
    record = std::move(*written);
  } else {
    record.pid = gateway.pid;
    record.port = port;
    record.listening = listening;
  }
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
  // Written when only a connection proved the gateway up: the gateway that
  // listens on its port now, if any, is taken for it.
  auto pid = record->pid ? record->pid : first_listening_pid(record->port);
  if (!pid) return std::nullopt;
  if (auto not_ours = why_not_ours(*record, *pid)) {
    // A gateway that simply ended leaves its record behind as a matter of
    // course; only a record naming a process that lives is worth a word.
    if (!record->pid) return std::nullopt;
    if (not_ours->ended || !platform::is_process_alive(*pid)) {
      remove_gateway_owner();
    } else {
      forget_stale_record(*pid, not_ours->why);
    }
    return std::nullopt;
  }
  OwnGateway gateway{.pid = *pid, .record = std::move(*record), .ports = {}};
  gateway.ports = platform::listening_ports_of(*pid);
  keep_record_in_step(gateway);
  return gateway;
}

void end_own_gateway(const OwnGateway& gateway) {
  end_gateway_tree(gateway.pid);
  remove_gateway_owner();
}

}  // namespace qm::commands::service
