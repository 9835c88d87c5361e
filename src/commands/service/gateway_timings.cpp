#include "commands/service/gateway_timings.h"

#include <mutex>

namespace qm::commands::service {
namespace {

std::mutex timings_mutex;
GatewayTimings current_timings;

}  // namespace

GatewayTimings gateway_timings() {
  std::lock_guard lock(timings_mutex);
  return current_timings;
}

void set_gateway_timings(const GatewayTimings& timings) {
  std::lock_guard lock(timings_mutex);
  current_timings = timings;
}

}  // namespace qm::commands::service
