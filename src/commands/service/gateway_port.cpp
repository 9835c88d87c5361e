#include "commands/service/gateway_port.h"

#include <chrono>
#include <thread>

#include <fmt/ranges.h>

#include "app/logging.h"
#include "platform/loopback.h"

namespace qm::commands::service {

using namespace std::chrono_literals;

std::optional<std::uint16_t> configured_gateway_port(const Json& document) {
  static const Json::json_pointer kPort("/gateway/port");
  if (!document.is_object() || !document.contains(kPort)) return std::nullopt;
  const Json& value = document.at(kPort);
  if (!value.is_number_unsigned()) return std::nullopt;
  auto port = value.get<std::uint64_t>();
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::vector<ProcessId> listening_pids(std::uint16_t port) { return platform::listeners_on_port(port); }

std::optional<ProcessId> first_listening_pid(std::uint16_t port) {
  auto pids = listening_pids(port);
  if (pids.empty()) return std::nullopt;
  return pids.front();
}

std::string format_pid_list(const std::vector<ProcessId>& pids) {
  return fmt::format("[{}]", fmt::join(pids, ", "));
}

void kill_process_tree(ProcessId pid, bool force) {
  log::get("quenlow_manager::commands::service")
      .info("[服务] 杀死进程 PID: {}, force: {}", pid, force ? "true" : "false");
  platform::end_process_tree(pid, force);
}

bool wait_port_free(std::uint16_t port, std::uint16_t timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (listening_pids(port).empty() && !is_port_reachable(port)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(150ms);
  }
}

bool is_pid_alive(ProcessId pid) { return platform::is_process_alive(pid); }

bool is_port_reachable(std::uint16_t port) {
  if (platform::loopback_accepts(port, 1s)) return true;
  std::this_thread::sleep_for(300ms);
  return platform::loopback_accepts(port, 2s);
}

bool http_probe(std::uint16_t port, std::string_view path) {
  auto request =
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  auto reply = platform::loopback_exchange(port, request, 1200ms, 1200ms, 128);
  if (!reply || reply->empty()) return false;
  // Only the start of the answer counts; the status code does not.
  return reply->size() > 8 && (reply->starts_with("HTTP/1.1 ") || reply->starts_with("HTTP/1.0 "));
}

}  // namespace qm::commands::service
