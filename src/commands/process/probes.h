#pragma once
// Questions about the gateway and the installed programs that change nothing.
// None fails for a negative answer.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace qm::commands::process {

// Whatever listens on the port openclaw.json names accepts TCP connections and
// answers HTTP on /health or /. It asks the port, not the manager's gateway:
// that one may listen elsewhere after a port change made outside the manager,
// which the status (service/gateway_status.h) tells.
Result<bool> probe_service_ready();

// For 18789, whether `openclaw health` succeeds; for any other port whether a
// TCP connection to 127.0.0.1 succeeds within 500 ms.
Result<bool> check_port_in_use(std::uint16_t port);

// What `openclaw --version` prints, trimmed; null when it fails.
Result<std::optional<std::string>> get_openclaw_version();

// `openclaw_installed` of the environment check: an `openclaw` program
// answers its version, or a launcher is found.
Result<bool> check_openclaw_installed();

}  // namespace qm::commands::process
