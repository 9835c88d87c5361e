#pragma once
// Every wait and limit of the installer in one value; those of downloads,
// removals and unpacking, which it shares with its neighbours, are in
// packages/package_timings.h. The defaults are the product's; tests install
// shorter ones.

#include <chrono>
#include <cstddef>

namespace qm::commands::installer {

using std::chrono::milliseconds;

struct InstallerTimings {
  // Installer lines to the page: a batch's size, and the quiet time after
  // which a partial batch goes.
  std::size_t log_batch = 16;
  milliseconds log_quiet{180};
  // The resource base's manifest: small, but a mirror on a slow link may
  // take its time (its connection waits as a download's does).
  milliseconds manifest_total{120'000};
  // The update and the uninstall: the pause after stopping the gateway
  // before its files are touched.
  milliseconds after_gateway_stop{500};
};

// The timings in force (the defaults unless replaced).
InstallerTimings installer_timings();

// Replaces the timings for everything that starts afterwards.
void set_installer_timings(const InstallerTimings& timings);

}  // namespace qm::commands::installer
