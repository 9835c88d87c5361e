#pragma once
// Every wait and limit of the installer in one value. The defaults are the
// product's; tests install shorter ones.

#include <chrono>
#include <cstddef>

namespace qm::commands::installer {

using std::chrono::milliseconds;

struct InstallerTimings {
  // Installer lines to the page: a batch's size, and the quiet time after
  // which a partial batch goes.
  std::size_t log_batch = 16;
  milliseconds log_quiet{180};
  // Downloads: the connection, and the whole request with its body.
  milliseconds download_connect{20'000};
  milliseconds download_total{1'800'000};
  // The resource base's manifest: small, but a mirror on a slow link may
  // take its time.
  milliseconds manifest_total{120'000};
  // Removing a folder: the attempts before the entry-by-entry removal, and
  // the pause after each failed one.
  int removal_attempts = 5;
  milliseconds removal_pause{400};
  // The update and the uninstall: the pause after stopping the gateway
  // before its files are touched.
  milliseconds after_gateway_stop{500};
};

// The timings in force (the defaults unless replaced).
InstallerTimings installer_timings();

// Replaces the timings for everything that starts afterwards.
void set_installer_timings(const InstallerTimings& timings);

}  // namespace qm::commands::installer
