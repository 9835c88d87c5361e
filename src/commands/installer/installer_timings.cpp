/*
 * Holds one timings value for the whole process; readers take a copy, so a later replacement does
 * not change timings already fetched.
 */
#include "commands/installer/installer_timings.h"

#include "base/locked_value.h"

namespace qm::commands::installer {
namespace {

LockedValue<InstallerTimings>& timings_in_force() {
  static LockedValue<InstallerTimings> timings;
  return timings;
}

}  // namespace

InstallerTimings installer_timings() {
  return timings_in_force().get();
}

void set_installer_timings(const InstallerTimings& timings) {
  timings_in_force().set(timings);
}

}  // namespace qm::commands::installer
