#pragma once
// Every wait and limit of gateway supervision in one value. The defaults are
// the product's; tests install shorter ones so that a start that never comes
// up, a stop that hangs or a burst of refreshes takes milliseconds.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qm::commands::service {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct GatewayTimings {
  // Start: the looks for the listener, one per `readiness_poll`. The time-out
  // message names the seconds that passed since the launch.
  int readiness_attempts = 15;
  milliseconds readiness_poll{1000};
  // After those attempts the looks go on while the launched process lives,
  // until this long after the launch: OpenClaw 2026.9 needs 10 to 30 s
  // before it listens, and a start that gave up earlier would have the next
  // start end the gateway that is still coming up.
  milliseconds readiness_limit{90000};
  // `openclaw gateway stop`, then how long the port may take to be free.
  seconds stop_limit{20};
  milliseconds stop_port_wait{4400};
  // `openclaw gateway restart` of a refresh (for a gateway the manager did
  // not start).
  seconds refresh_limit{45};
  // After a save, OpenClaw's own reload: how long it may take to notice the
  // file (a gateway still starting its channels notices it only once ready),
  // how long a noticed change may go without a word of its outcome (2026.5
  // says nothing more of a change that needs no action; a plug-in's hot
  // reload takes seconds on a busy machine), how long work that OpenClaw
  // says it drains before its restart may take (2026.9's shutdown budget is
  // about five and a half minutes), and how long its restart in place may
  // keep the port closed once it drains nothing. That last bound is
  // measured: 2026.9 listened again 12 to 15 s after closing its port on a
  // loaded eight-core machine (2026.5 within half a second); three times
  // that leaves room for a slower machine. Past it the process is taken for
  // hung (a plug-in whose clean-up never ends keeps it from listening for
  // good) and the manager restarts the gateway itself. The gateway's logs
  // are read once per `reload_poll`.
  milliseconds reload_detect{30000};
  milliseconds reload_settle{10000};
  milliseconds reload_drain_limit{400000};
  milliseconds reload_listen_bound{45000};
  milliseconds reload_poll{200};
  // Freeing the port: the wait after asking listeners to end, after ending
  // them by force, and the pause before the port is used again.
  milliseconds graceful_end_wait{2000};
  milliseconds forced_end_wait{1200};
  milliseconds after_forced_end{1200};
  milliseconds port_free_poll{150};
  // Reachability: a first connect, a pause, a second connect.
  milliseconds reach_first{1000};
  milliseconds reach_pause{300};
  milliseconds reach_second{2000};
  // The HTTP probe's connect and each of its reads and writes.
  milliseconds http_probe_timeout{1200};
  // The leftover systemd user service of older versions: how long its stop
  // may take, and the pause between looks at its state.
  milliseconds legacy_stop_wait{20000};
  milliseconds legacy_stop_poll{500};
  // The service host (--quenlow-service): the supervision tick, and how long
  // the gateway may take to shut down in order before it is ended by force.
  milliseconds host_poll{1000};
  milliseconds host_child_grace{10000};
  // Service log lines to the page: a batch's size, and the quiet time after
  // which a partial batch goes.
  std::size_t log_batch = 16;
  milliseconds log_quiet{180};
};

// The timings in force (the defaults unless replaced).
GatewayTimings gateway_timings();

// Replaces the timings for everything that starts afterwards.
void set_gateway_timings(const GatewayTimings& timings);

}  // namespace qm::commands::service
