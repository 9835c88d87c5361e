#pragma once
// Bringing a saved configuration change to a running gateway.

#include <string_view>

#include "base/result.h"

namespace qm::commands::service {

// Restarts a running gateway through `openclaw gateway restart`, falling back
// to the manager's own stop and start. Nothing to do when the gateway is down;
// skipped within 2.5 s of the last successful refresh. `label` names what was
// saved. Waits for a start, restart or stop that runs. Callers must have
// released CONFIG_WRITE_LOCK.
Status refresh_gateway_after_config_change(std::string_view label);

// Stores now as the moment of the last successful refresh.
void mark_gateway_refreshed();

// Lets the configuration save call the refresh.
void install_gateway_config_hooks();

}  // namespace qm::commands::service
