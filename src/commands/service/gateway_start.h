#pragma once
// Starting the gateway as a detached background process that this manager
// owns (recorded in gateway-owner.json).

#include <string>

#include "base/result.h"
#include "platform/process_table.h"

namespace qm::commands::service {

// Fails at once without a complete managed runtime. The manager's own
// gateway, listening, is reported as "服务已在运行中" (or as running on the port
// the file no longer names); alive and listening nowhere (starting, or
// restarting in place) it is waited for, and replaced once it has been silent
// longer than a start or a restart in place takes. Then the port is freed
// (another gateway of this installation is ended; any other program there,
// another installation's gateway included, fails the start and is left
// alone), openclaw.json is made to ask for a local gateway on loopback and a
// valid port, and the gateway is launched and recorded as starting. The start
// waits the timings' readiness attempts for it to listen, longer (up to their
// readiness limit) while the launched process lives. The time-out texts name
// the seconds waited and quote what the launched gateway wrote to
// gateway.err.log (the lines that say why, at most three). Blocks for the
// whole start. Callers must not hold CONFIG_WRITE_LOCK (the start saves
// openclaw.json).
Result<std::string> start_gateway();

// Whether `gateway` is the listener of a start of this manager's run and the
// file still asks for the listener it was launched with. A restart in place
// keeps the process and where it listens, so such a gateway listens as the
// file says. No for a gateway this run did not launch.
bool listens_as_launched(platform::ProcessId gateway);

}  // namespace qm::commands::service
