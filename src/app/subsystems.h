#pragma once
// The calls that cross between subsystems at run time (a configuration save
// that refreshes the gateway, switches keep-awake and locks protected files)
// go through hooks; this connects them. Called once by every process that
// runs commands, before the first command.

namespace qm::app {

void connect_subsystems();

}  // namespace qm::app
