#pragma once
// The gateway's port and the small blocking tools built on it: who listens,
// ending listeners, waiting for the port to be free, and probing it over TCP
// and HTTP on 127.0.0.1.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/process_table.h"

namespace qm::commands::service {

using platform::ProcessId;

inline constexpr std::uint16_t kDefaultGatewayPort = 18789;

// `/gateway/port` of a loaded openclaw.json when it is an integer from 1 to
// 65535 (not a string, a fraction or a negative number).
std::optional<std::uint16_t> configured_gateway_port(const Json& document);

// The configured gateway port, 18789 when openclaw.json gives none or its
// `gateway` section cannot be loaded (the rest of the file is not read).
std::uint16_t gateway_port();

// The processes listening on exactly this port, each once, in the order the
// system first lists them: a gateway on both loopbacks has two sockets but is
// one process to end.
std::vector<ProcessId> listening_pids(std::uint16_t port);
std::optional<ProcessId> first_listening_pid(std::uint16_t port);

// "[1234, 5678]": a list of process ids as the service log shows it.
std::string format_pid_list(const std::vector<ProcessId>& pids);

// Ends the OpenClaw gateway that listens on the port, with its descendants,
// gracefully first, then by force, and removes the owner record once the port
// is free. A listener counts as a gateway when it is one by what it runs and
// runs for this installation (whatever the owner record says of its id); one
// on its way out is waited for; any other listener, another installation's
// gateway included, is left alone and nothing is ended. Errors: "端口 {} 被其他程序占用（PID {}:
// {}）， 未结束该进程" (port, pid, program name), "端口 {} 已可访问，但未能定位占用进程" and "端口
// {} 仍被占用，无法自动清理，残留进程: {}".
Status free_gateway_port(std::uint16_t port);

// Polls until nothing listens and the port refuses connections; false when
// `timeout` passed first. Checks at least once.
bool wait_port_free(std::uint16_t port, std::chrono::milliseconds timeout);

// A TCP connection to 127.0.0.1:port, and after a pause once more (1 s, 300 ms
// and 2 s in the product).
bool is_port_reachable(std::uint16_t port);

// True when a GET of `path` on 127.0.0.1:port is answered with an HTTP/1.x
// status line, whatever the status.
bool http_probe(std::uint16_t port, std::string_view path);

}  // namespace qm::commands::service
