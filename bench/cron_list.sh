#!/usr/bin/env bash
# The scheduled-tasks page's list read against OpenClaw's own: list_cron_jobs
# through the test host timed against `openclaw cron list --json --all` run by
# hand, on the gateway the manager starts, with two jobs in it. Each call runs
# `openclaw` once, so the two should be close: the difference is the
# manager's own part. Prints the median of each and the difference.
#   bench/cron_list.sh [build folder] [OpenClaw version] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
runs=${3:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"
use_local_gateway

status=0
python3 - "$build/quenlow-test-host" "$runs" "$version" "$token" <<'PY' || status=$?
import json, os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, version, token = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
host = TestHost(host_path)

try:
    host.ok("start_service")
    for _ in range(60):
        if host.call("list_cron_jobs").get("ok"):
            break
        time.sleep(2)
    for name in ("bench-a", "bench-b"):
        host.ok("add_cron_job", {"name": name, "scheduleValue": "0 9 * * *", "message": "bench"})

    ours, theirs = [], []
    env = dict(os.environ, OPENCLAW_GATEWAY_TOKEN=token)
    for _ in range(runs):
        start = time.perf_counter()
        host.ok("list_cron_jobs")
        ours.append(time.perf_counter() - start)
        start = time.perf_counter()
        done = subprocess.run(["openclaw", "cron", "list", "--json", "--all"], capture_output=True,
                              text=True, env=env)
        theirs.append(time.perf_counter() - start)
        if done.returncode != 0:
            raise SystemExit(f"openclaw cron list: {done.stderr.strip()[-400:]}")
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"OpenClaw {version}; {runs} runs each, two jobs")
    print(f"list_cron_jobs through the test host: median {a * 1e3:.0f} ms")
    print(f"openclaw cron list --json --all by hand: median {b * 1e3:.0f} ms")
    print(f"difference: {(a - b) * 1e3:+.0f} ms")
finally:
    host.call("stop_service")
    host.close()
PY
end_local_gateway
exit $status
