#pragma once
// Bringing a saved configuration change to a running gateway. OpenClaw
// watches openclaw.json and takes a change up itself (gateway.reload.mode,
// "hybrid" unless the user chose otherwise): it applies what it can in place
// and restarts itself in place for the rest, after draining running work. A
// restart of the manager's on top would double every restart and, while
// OpenClaw drains, start a second gateway beside the first. So the refresh
// only follows OpenClaw's reload in the gateway's own log, and restarts the
// gateway itself, once, only where OpenClaw will not: reload mode "off", a
// change that needs a restart OpenClaw refuses to do, a change saved before
// the gateway watched the file, a restart in place that does not listen
// again within its bound, or a change of the listener, which only a new
// process takes up.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/config/store/config_hooks.h"

namespace qm::commands::service {

// Where the gateway's two logs ended before a save: what OpenClaw writes
// after it is its answer to that save.
struct GatewayLogMark {
  std::uint64_t out = 0;
  std::uint64_t err = 0;
  // The gateway watched openclaw.json then. One that starts watching only
  // after the save never takes it up: 2026.5 arms its watcher a moment after
  // it answers, and compares nothing then.
  bool watched = true;
};

GatewayLogMark mark_gateway_logs();

// What OpenClaw's lines since a save say about its reload, read from the
// standard output and error output of the gateway.
struct ReloadNews {
  // It saw the change ("config change detected").
  bool detected = false;
  // It applied it in place, or found nothing to do beyond reading it later.
  bool applied = false;
  // It restarts (or will, once running work has drained).
  bool restarting = false;
  // After its restart, it listens again.
  bool back = false;
  // It holds its restart back until running work ends (and has not said
  // that the work ended).
  bool draining = false;
  // The restart is for where it listens (gateway.bind, customBindHost,
  // port, tls): a restart in place keeps the listener the process started
  // with.
  bool listener_changed = false;
  // It will not take the change up: reload mode "off", or a change that
  // needs a restart that it refuses in its mode, or its restart in place
  // failed to start the gateway again (2026.5 then keeps a process that
  // listens nowhere).
  bool left_to_manager = false;
  // It refused the file as invalid: its own words.
  std::string invalid;
};

ReloadNews read_reload_news(std::string_view out, std::string_view err);

// Called after a saved change (`label` names what was saved): answers at
// once. Nothing to do when no gateway runs; otherwise a background refresh
// follows OpenClaw's reload (saves meanwhile join the one waiting) and
// reports its outcome in the service log, a failure as "配置已保存，但
// Gateway 刷新失败: …". The status says "applying" while it waits.
Status refresh_gateway_after_config_change(std::string_view label);

// The same, with the logs' ends taken before the save, for a save that
// changed `saved`: a changed env file takes a new gateway process, which
// OpenClaw's own reload does not start.
Status refresh_gateway_after_config_change(std::string_view label, const GatewayLogMark& mark,
                                           const config::SavedForGateway& saved);

// Waits until no refresh runs or waits to run; the last refresh's outcome.
Status wait_for_gateway_refresh();

// Lets the configuration save call the refresh.
void install_gateway_config_hooks();

}  // namespace qm::commands::service
