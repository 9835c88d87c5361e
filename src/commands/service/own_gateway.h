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
  // In step with what the gateway does (see own_gateway).
  GatewayOwnerRecord record;
  // Where the gateway process itself listens now (a port one of its children
  // opened is not the gateway's); none while it starts or restarts in place.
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
// The recorded process counts only while it is the process the record names
// (it started when and in the boot the record says), an OpenClaw gateway by
// what it runs that runs for this installation's state folder and
// configuration (look_at_gateway_process), and neither the manager nor one of
// the processes the manager descends from: the start and boot of any process
// are there for anyone to read, and so to write into a record. A record that
// fails this is removed, the service log says so when its process lives (one
// on its way out has as good as ended), and that process is never touched. A record of an older
// version, which does not say when its process started, counts only for a gateway that listens on
// the record's port. The record is kept in step: where the gateway listens, that it has listened,
// and which process it is, written only when it says otherwise.
std::optional<OwnGateway> own_gateway();

// Ends the recorded gateway with its descendants, gracefully first, then by
// force, and waits until it is gone. Removes the record.
void end_own_gateway(const OwnGateway& gateway);

}  // namespace qm::commands::service
