#pragma once
// The gateway this installation's manager launched, known by its owner record
// and proven by its process, wherever it listens: a port changed outside the
// manager (a hand edit, `openclaw config set`) moves the gateway, not who it
// is, and a process id that the system gave again to another program is never
// taken for it.

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/service/gateway_owner.h"
#include "platform/process_table.h"

namespace qm::commands::service {

struct OwnGateway {
  platform::ProcessId pid{};
  GatewayOwnerRecord record;
  // Where it, or a process it started, listens now; none while it starts or
  // restarts in place.
  std::vector<std::uint16_t> ports;

  bool listens() const { return !ports.empty(); }
  bool listens_on(std::uint16_t port) const;
  // `preferred` when it listens there, else the lowest port it listens on.
  std::optional<std::uint16_t> listening_port(std::uint16_t preferred) const;
  // Launched and not yet listening since.
  bool starting() const { return record.listening == false; }
};

// The recorded gateway of this installation while its process lives.
//
// A record whose process has ended, or whose id now names another process (it
// started at another time or in another boot), is stale: it is removed, the
// service log says so, and that process is never touched. A record of an
// older version, which does not say when its process started, counts only for
// a process that is an OpenClaw gateway by its command line and listens on
// the record's port; it is then completed.
std::optional<OwnGateway> own_gateway();

// Ends the recorded gateway with its descendants, gracefully first, then by
// force, and waits until it is gone. Removes the record.
void end_own_gateway(const OwnGateway& gateway);

}  // namespace qm::commands::service
