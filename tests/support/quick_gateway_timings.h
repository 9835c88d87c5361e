#pragma once
// The product's gateway waits cut short for tests, in one place: the gateway
// fixture installs them in the test process, and the test host installs them
// when started with QUENLOW_TEST_HOST_QUICK_GATEWAY=1 in its environment.

#include <chrono>

#include "commands/service/gateway_timings.h"

namespace qm::test {

// The product's waits cut to what the fake needs: a start that never comes up
// fails after about a second, a hanging stop is cut off after one.
inline commands::service::GatewayTimings quick_gateway_timings() {
  using std::chrono::milliseconds;
  commands::service::GatewayTimings timings;
  timings.readiness_poll = milliseconds(80);
  timings.readiness_limit = milliseconds(1000);
  timings.stop_limit = std::chrono::seconds(1);
  timings.stop_port_wait = milliseconds(1000);
  timings.refresh_limit = std::chrono::seconds(5);
  timings.reload_detect = milliseconds(1500);
  timings.reload_settle = milliseconds(300);
  timings.reload_drain_limit = milliseconds(3000);
  timings.reload_listen_bound = milliseconds(1500);
  timings.reload_poll = milliseconds(25);
  timings.graceful_end_wait = milliseconds(1000);
  timings.forced_end_wait = milliseconds(600);
  timings.after_forced_end = milliseconds(100);
  timings.port_free_poll = milliseconds(25);
  timings.reach_first = milliseconds(300);
  timings.reach_pause = milliseconds(30);
  timings.reach_second = milliseconds(300);
  timings.http_probe_timeout = milliseconds(300);
  return timings;
}

}  // namespace qm::test
