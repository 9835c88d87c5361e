#pragma once
// Bringing a saved configuration change to a running gateway. OpenClaw
// watches openclaw.json and takes a change up itself (gateway.reload.mode,
// "hybrid" unless the user chose otherwise): it applies what it can in place
// and restarts itself in place for the rest, after draining running work. A
// restart of the manager's on top would double every restart and, while
// OpenClaw drains, start a second gateway beside the first. So the refresh
// only follows OpenClaw's reload in the gateway's own output, and restarts the
// gateway itself, once, only where OpenClaw will not: reload mode "off", a
// change that needs a restart OpenClaw refuses to do, a change saved before
// the gateway watched the file, a restart in place that does not listen
// again within its bound, or a change of the listener, which only a new
// process takes up.

#include <string_view>

#include "base/result.h"
#include "commands/config/store/config_hooks.h"
#include "commands/service/reload_news.h"

namespace qm::commands::service {

// Called after a saved change (`label` names what was saved, `mark` the
// logs' ends taken before the save, `saved` what it changed): answers at
// once. Nothing to do when no gateway runs; otherwise a background refresh
// follows OpenClaw's reload (saves meanwhile join the one waiting) and
// reports its outcome in the service log, a failure as "配置已保存，但
// Gateway 刷新失败: …". The status says "applying" while it waits. A changed
// env file takes a new gateway process, which OpenClaw's own reload does not
// start.
Status refresh_gateway_after_config_change(std::string_view label, const GatewayLogMark& mark,
                                           const config::SavedForGateway& saved);

// Waits until no refresh runs or waits to run; the last refresh's outcome.
Status wait_for_gateway_refresh();

// Lets the configuration save call the refresh.
void install_gateway_config_hooks();

}  // namespace qm::commands::service
