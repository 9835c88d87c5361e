#include "commands/service/gateway_port.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/ranges.h>

#include "commands/config/store/config_document.h"
#include "commands/service/gateway_owner.h"
#include "commands/service/gateway_process.h"
#include "commands/service/gateway_timings.h"
#include "commands/service/service_log.h"
#include "platform/loopback.h"

namespace qm::commands::service {

std::optional<std::uint16_t> configured_gateway_port(const Json& document) {
  static const Json::json_pointer kPort("/gateway/port");
  if (!document.is_object() || !document.contains(kPort)) return std::nullopt;
  const Json& value = document.at(kPort);
  if (!value.is_number_unsigned()) return std::nullopt;
  auto port = value.get<std::uint64_t>();
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::uint16_t gateway_port() {
  // Every status poll asks: the rest of the document is none of its cost.
  auto document = config::load_openclaw_config_key("gateway");
  if (!document) return kDefaultGatewayPort;
  return configured_gateway_port(*document).value_or(kDefaultGatewayPort);
}

std::vector<ProcessId> listening_pids(std::uint16_t port) {
  std::vector<ProcessId> pids;
  for (auto pid : platform::listeners_on_port(port))
    if (std::ranges::find(pids, pid) == pids.end()) pids.push_back(pid);
  return pids;
}

std::optional<ProcessId> first_listening_pid(std::uint16_t port) {
  auto pids = listening_pids(port);
  if (pids.empty()) return std::nullopt;
  return pids.front();
}

std::string format_pid_list(const std::vector<ProcessId>& pids) {
  return fmt::format("[{}]", fmt::join(pids, ", "));
}

namespace {

struct PortListeners {
  // This installation's gateways, to end.
  std::vector<ProcessId> gateways;
  // Listeners on their way out, which close their sockets by themselves.
  std::vector<ProcessId> ending;
};

// The listeners on the port when every one of them is a gateway of this
// installation or on its way out; otherwise the error that names the first
// that is neither.
Result<PortListeners> gateway_listeners(std::uint16_t port) {
  PortListeners listeners;
  for (auto pid : listening_pids(port)) {
    auto look = look_at_gateway_process(pid);
    // Gone since the listing: nothing of it is left to end.
    if (!look) continue;
    if (look->kind == GatewayProcessKind::kGateway) {
      listeners.gateways.push_back(pid);
    } else if (look->kind == GatewayProcessKind::kEnding) {
      listeners.ending.push_back(pid);
    } else {
      return fail("端口 {} 被其他程序占用（PID {}: {}），未结束该进程", port, pid, look->name);
    }
  }
  return listeners;
}

// How often the graceful pass looks whether the listeners it asked to end are
// gone: reading their state is cheap, and a gateway usually ends well before
// the port poll's next look.
constexpr std::chrono::milliseconds kEndedPoll{10};

// wait_port_free for the listeners `pids` that were asked to end, which
// also answers true as soon as they are all gone, nothing else listens and
// the port refuses a connection: a process that has ended cannot open its
// socket again, so the second, delayed connection of is_port_reachable (which
// covers a gateway reopening its socket in place) has nothing to find.
bool wait_listeners_gone(const std::vector<ProcessId>& pids, std::uint16_t port,
                         std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  auto timings = gateway_timings();
  auto deadline = Clock::now() + timeout;
  auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
  };
  auto next_port_look = Clock::now();
  for (;;) {
    if (std::ranges::none_of(pids, is_pid_alive)) {
      if (listening_pids(port).empty() && !platform::loopback_accepts(port, timings.reach_first))
        return true;
      return wait_port_free(port, left());
    }
    if (Clock::now() >= std::min(next_port_look, deadline)) {
      if (listening_pids(port).empty() && !is_port_reachable(port)) return true;
      if (Clock::now() >= deadline) return false;
      next_port_look = Clock::now() + timings.port_free_poll;
    }
    std::this_thread::sleep_for(std::min(kEndedPoll, left()));
  }
}

}  // namespace

Status free_gateway_port(std::uint16_t port) {
  auto listeners = QM_TRY(gateway_listeners(port));
  auto timings = gateway_timings();
  const auto& pids = listeners.gateways;
  if (pids.empty()) {
    if (!listeners.ending.empty()) {
      if (wait_port_free(port, timings.graceful_end_wait)) return ok();
      return fail("端口 {} 仍被占用，无法自动清理，残留进程: {}", port,
                  format_pid_list(listening_pids(port)));
    }
    if (is_port_reachable(port)) return fail("端口 {} 已可访问，但未能定位占用进程", port);
    return ok();
  }
  service_log("[服务] 检测到端口 {} 被占用，准备清理进程: {}", port, format_pid_list(pids));

  for (auto pid : pids) kill_process_tree(pid, false);
  if (wait_listeners_gone(pids, port, timings.graceful_end_wait)) {
    remove_gateway_owner();
    service_log("[服务] 端口 {} 占用已清理", port);
    return ok();
  }

  // Another program may have taken the port meanwhile.
  auto remaining = QM_TRY(gateway_listeners(port));
  for (auto pid : remaining.gateways) kill_process_tree(pid, true);
  if (wait_port_free(port, timings.forced_end_wait)) {
    remove_gateway_owner();
    std::this_thread::sleep_for(timings.after_forced_end);
    service_log("[服务] 端口 {} 已强制释放", port);
    return ok();
  }
  return fail("端口 {} 仍被占用，无法自动清理，残留进程: {}", port,
              format_pid_list(listening_pids(port)));
}

bool wait_port_free(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto poll = gateway_timings().port_free_poll;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (listening_pids(port).empty() && !is_port_reachable(port)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

bool is_port_reachable(std::uint16_t port) {
  auto timings = gateway_timings();
  if (platform::loopback_accepts(port, timings.reach_first)) return true;
  std::this_thread::sleep_for(timings.reach_pause);
  return platform::loopback_accepts(port, timings.reach_second);
}

bool http_probe(std::uint16_t port, std::string_view path) {
  auto request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  auto limit = gateway_timings().http_probe_timeout;
  auto reply = platform::loopback_exchange(port, request, limit, limit, 128);
  if (!reply || reply->empty()) return false;
  // Only the start of the answer counts; the status code does not.
  return reply->size() > 8 && (reply->starts_with("HTTP/1.1 ") || reply->starts_with("HTTP/1.0 "));
}

}  // namespace qm::commands::service
