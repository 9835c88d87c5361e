/*
 * Keeps one process-wide set of timings behind a lock, default-constructed on first use; callers
 * get a copy, which a later replacement leaves unchanged.
 */
#include "commands/service/gateway_timings.h"

#include "base/locked_value.h"

namespace qm::commands::service {
namespace {

LockedValue<GatewayTimings>& current_timings() {
  static LockedValue<GatewayTimings> timings;
  return timings;
}

}  // namespace

GatewayTimings gateway_timings() {
  return current_timings().get();
}

void set_gateway_timings(const GatewayTimings& timings) {
  current_timings().set(timings);
}

}  // namespace qm::commands::service
