#pragma once
// A gateway of this installation that the manager did not launch (started by
// hand, or by OpenClaw's own service) while it listens nowhere: restarting in
// place, or hung there. It has neither an owner record nor a listener to be
// found by, and the status poll must stay cheap, so it is found by what is
// quick to look at: the process the status last saw serving the configured
// port, while it is still that process, else the process that holds the
// release's gateway lock of this installation (2026.9's in the state folder,
// 2026.5's in the temporary folder, named after the configuration).

#include <optional>

#include "platform/process_table.h"

namespace qm::commands::service {

// The status found `pid`, a gateway of this installation without an owner
// record, listening on the configured port.
void note_unrecorded_gateway(platform::ProcessId pid);

// That gateway, alive and listening nowhere; none when there is none.
std::optional<platform::ProcessId> silent_unrecorded_gateway();

}  // namespace qm::commands::service
