#pragma once
// The time limits of the `openclaw` runs that keep no limit of their own
// beside their call: a run that hangs (a plug-in that never settles, a
// registry that never answers) is ended with its children and fails with the
// runner's time-out text, instead of holding its worker for good. The
// defaults are the product's, measured on both supported releases and left
// wide for a busy machine; tests install shorter ones.

#include <chrono>

namespace qm::commands::cli {

struct OpenClawLimits {
  // `--version` answers before any plug-in loads (0.2 to 0.5 s).
  std::chrono::seconds version{30};
  // `health --timeout 2000`: the configuration, then its own wait of 2 s for
  // the gateway (2 to 3 s).
  std::chrono::seconds health{60};
  // Runs that load every plug-in first: `plugins list --json`, `plugins
  // enable`, `plugins uninstall`, `skills info`. Alone 2 to 11 s, six at once
  // 6 to 14 s; 2026.9 takes 10 to 30 s on a machine busy with other work.
  std::chrono::seconds plugins{180};
  // `plugins install`: the package fetched from its registry and its
  // dependencies installed, on whatever link the user has.
  std::chrono::seconds plugin_install{600};
  // `doctor` runs all of OpenClaw's checks: alone 10 to 12 s, four at once
  // 42 to 81 s.
  std::chrono::seconds doctor{300};
  // `memory promote --json` loads the memory plug-in and reads every
  // workspace's memory files: on an 8-core machine busy with other builds
  // (load 10 to 21), 2026.9.6 took 14 to 30 s (7 runs) and 2026.5.7 11 to
  // 18 s (3 runs); about four times the slowest.
  std::chrono::seconds memory_promote{120};
  // `memory promote-explain --json`: the same reading for one candidate,
  // 15 to 24 s on 2026.9.6 and 12 to 16 s on 2026.5.7 under the same load.
  std::chrono::seconds memory_explain{90};
  // `config schema` prints a few megabytes of JSON: a loaded machine needs a
  // while for it.
  std::chrono::seconds config_schema{90};
  // `config validate --json` of the manager's acceptance check starts Node
  // and loads the release: 2 to 4 s alone, twice that on a busy machine.
  std::chrono::seconds config_validate{60};
};

// The limits in force (the defaults unless replaced).
OpenClawLimits openclaw_limits();

// Replaces the limits for every run that starts afterwards.
void set_openclaw_limits(const OpenClawLimits& limits);

}  // namespace qm::commands::cli
