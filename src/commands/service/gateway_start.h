#pragma once
// Starting the gateway as a detached background process that this manager
// owns (recorded in gateway-owner.json).

#include <string>

#include "base/result.h"
#include "platform/process_table.h"

namespace qm::commands::service {

// Frees the port (another OpenClaw gateway is ended, any other program on it
// fails the start; the own running gateway is reported as "服务已在运行中"),
// makes openclaw.json ask for a local gateway on loopback and a valid port,
// launches the gateway and waits 15 s for it to listen, longer (up to the
// timings' readiness limit) while the launched process lives. The time-out
// texts name the seconds waited and quote only what the launched gateway
// wrote to gateway.err.log. Blocks for the whole start. Callers must not
// hold CONFIG_WRITE_LOCK.
Result<std::string> start_gateway();

// Whether `gateway` is the listener of a start of this manager's run and the
// file still asks for the listener it was launched with. A restart in place
// keeps the process and where it listens, so such a gateway listens as the
// file says. No for a gateway this run did not launch.
bool listens_as_launched(platform::ProcessId gateway);

}  // namespace qm::commands::service
