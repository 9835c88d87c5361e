/*
 * Keeps one process-wide set of package timings, created on first use and returned by value, so
 * work under way keeps what it read.
 */
#include "commands/packages/package_timings.h"

#include "base/locked_value.h"

namespace qm::commands::packages {
namespace {

LockedValue<PackageTimings>& timings_in_force() {
  static LockedValue<PackageTimings> timings;
  return timings;
}

}  // namespace

PackageTimings package_timings() {
  return timings_in_force().get();
}

void set_package_timings(const PackageTimings& timings) {
  timings_in_force().set(timings);
}

}  // namespace qm::commands::packages
