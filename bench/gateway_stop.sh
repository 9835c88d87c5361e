#!/usr/bin/env bash
# The stop of the manager's own gateway against its floor: stop_service through
# the test host, timed until it answers, against SIGTERM sent to the same
# gateway by hand, timed until its process is gone. Each round starts the
# real OpenClaw gateway twice through the test host (start_service, then
# get_service_status until it runs, as the page does): once for the stop, once
# for the signal. Prints both medians and their ratio.
#   bench/gateway_stop.sh [build folder] [OpenClaw version] [rounds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
rounds=${3:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"
use_local_gateway

status=0
python3 - "$build/quenlow-test-host" "$rounds" "$version" <<'PY' || status=$?
import os, select, signal, statistics, sys, time

from test_host import TestHost

host_path, rounds, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
host = TestHost(host_path)


def start():
    """The gateway's pid once get_service_status sees it running."""
    host.ok("start_service")
    for _ in range(1200):
        status = host.ok("get_service_status")
        if status.get("running") and status.get("pid"):
            return status["pid"]
        time.sleep(0.1)
    raise SystemExit("the gateway did not come up within 120 s")


def gone(pid, limit=30):
    """Waits until the process has ended: its pidfd turns readable."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        if not select.select([fd], [], [], limit)[0]:
            raise SystemExit(f"process {pid} still runs {limit} s after SIGTERM")
    finally:
        os.close(fd)


try:
    stops, floors = [], []
    for _ in range(rounds):
        pid = start()
        begin = time.perf_counter()
        answer = host.ok("stop_service")
        stops.append(time.perf_counter() - begin)
        if answer != "服务已停止":
            raise SystemExit(f"stop_service answered {answer!r}")
        gone(pid)

        pid = start()
        begin = time.perf_counter()
        os.kill(pid, signal.SIGTERM)
        gone(pid)
        floors.append(time.perf_counter() - begin)
        # The manager's record of the gateway it started is left to the next start.
    a, b = statistics.median(stops), statistics.median(floors)
    print(f"OpenClaw {version}; {rounds} rounds")
    print(f"stop_service through the test host: median {a * 1e3:.0f} ms "
          f"(min {min(stops) * 1e3:.0f}, max {max(stops) * 1e3:.0f})")
    print(f"SIGTERM until the gateway is gone: median {b * 1e3:.0f} ms "
          f"(min {min(floors) * 1e3:.0f}, max {max(floors) * 1e3:.0f})")
    print(f"the stop takes {a / b:.2f}x the time of the signal")
finally:
    host.call("stop_service")
    host.close()
PY
end_local_gateway
exit $status
