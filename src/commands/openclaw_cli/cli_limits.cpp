/*
 * Keeps one process-wide set of limits, handed out by value, so a replacement leaves copies
 * already fetched unchanged.
 */
#include "commands/openclaw_cli/cli_limits.h"

#include "base/locked_value.h"

namespace qm::commands::cli {
namespace {

LockedValue<OpenClawLimits>& limits_in_force() {
  // Built on first call, so even another file's static initialiser finds the defaults in place.
  static LockedValue<OpenClawLimits> limits;
  return limits;
}

}  // namespace

OpenClawLimits openclaw_limits() {
  return limits_in_force().get();
}

void set_openclaw_limits(const OpenClawLimits& limits) {
  limits_in_force().set(limits);
}

}  // namespace qm::commands::cli
