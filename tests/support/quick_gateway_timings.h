#pragma once
// The product's gateway waits as tests use them, in one place: the quick ones
// for the fake, which the gateway fixture installs in the test process and the
// test host when started with QUENLOW_TEST_HOST_QUICK_GATEWAY=1 in its
// environment; and the real release's, which the real-release fixtures and
// every other test host install.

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

// The product's waits, but for how long a real gateway may take to listen: a
// start costs 30 to 40 s of processor time, and the tests beside it may hold
// every core of a small CI machine, so the product's 90 s is made five
// minutes. A start that works still returns as soon as the gateway listens.
inline commands::service::GatewayTimings real_release_gateway_timings() {
  commands::service::GatewayTimings timings;
  timings.readiness_limit = std::chrono::minutes(5);
  return timings;
}

}  // namespace qm::test
