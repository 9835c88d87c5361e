#!/usr/bin/env bash
# The memory page's status tiles on both releases, without an embedding key,
# with the gateway the manager starts. Three figures per release, each the
# median of the runs:
#  - one get_memory_status with the deep probe (what the page waited for
#    before its first tiles when it asked only that);
#  - the page's two reads one after the other: the plain status (its tiles
#    are on screen when it answers), then the deep probe (its answer is added);
#  - the two reads at once instead (from two test hosts): when each answers;
#  - the floor: a plain `openclaw memory status --json` run by hand.
#   bench/memory_status.sh [build folder] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# One release in its own scratch home: prints one JSON line of figures.
if [ "${QUENLOW_BENCH_ONE:-}" != "" ]; then
  version=$QUENLOW_BENCH_ONE
  install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)
  source "$here/scratch_home.sh"
  use_managed_install "$install"
  use_local_gateway
  status=0
  python3 - "$build/quenlow-test-host" "$runs" "$version" <<'PY' || status=$?
import json, statistics, subprocess, sys, threading, time

from test_host import TestHost

host_path, runs, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
host = TestHost(host_path)
beside = TestHost(host_path)


def timed(cmd, args=None):
    start = time.perf_counter()
    answer = host.call(cmd, args)
    return time.perf_counter() - start, answer


try:
    host.ok("start_service")
    deep_only, plain, then_deep, floor, together_plain, together_deep = [], [], [], [], [], []
    outcome = {}
    for _ in range(runs):
        took, answer = timed("get_memory_status", {"deep": True})
        deep_only.append(took)
        outcome["deep"] = "ok" if answer.get("ok") else answer.get("error", "")[:80]
        took, answer = timed("get_memory_status", {"deep": False})
        plain.append(took)
        outcome["plain"] = "ok" if answer.get("ok") else answer.get("error", "")[:80]
        more, _ = timed("get_memory_status", {"deep": True})
        then_deep.append(took + more)
        start = time.perf_counter()
        probe = threading.Thread(target=lambda: beside.call("get_memory_status", {"deep": True}))
        probe.start()
        host.call("get_memory_status", {"deep": False})
        together_plain.append(time.perf_counter() - start)
        probe.join()
        together_deep.append(time.perf_counter() - start)
        start = time.perf_counter()
        subprocess.run(["openclaw", "memory", "status", "--json"], capture_output=True)
        floor.append(time.perf_counter() - start)
    print(json.dumps({
        "version": version,
        "deep_only": statistics.median(deep_only),
        "plain": statistics.median(plain),
        "then_deep": statistics.median(then_deep),
        "together_plain": statistics.median(together_plain),
        "together_deep": statistics.median(together_deep),
        "floor": statistics.median(floor),
        "outcome": outcome,
    }))
finally:
    host.call("stop_service")
    host.close()
    beside.close()
PY
  end_local_gateway
  exit $status
fi

figures=()
for version in 2026.5.7 2026.9.6; do
  figures+=("$(QUENLOW_BENCH_ONE=$version bash "${BASH_SOURCE[0]}" "$build" "$runs" | tail -n 1)")
done
python3 - "$runs" "${figures[@]}" <<'PY'
import json, sys

runs = sys.argv[1]
rows = [json.loads(line) for line in sys.argv[2:]]
print(f"memory status, no embedding key, gateway running; median of {runs} runs, seconds")
print(f"{'':44}" + "".join(f"{row['version']:>12}" for row in rows))
for key, label in (("deep_only", "deep status alone (first tiles, before)"),
                   ("plain", "plain status (first tiles, after)"),
                   ("then_deep", "plain, then deep (deep result, after)"),
                   ("together_plain", "both at once: plain answered"),
                   ("together_deep", "both at once: deep answered"),
                   ("floor", "floor: openclaw memory status --json")):
    print(f"{label:44}" + "".join(f"{row[key]:>12.1f}" for row in rows))
for row in rows:
    print(f"{row['version']}: answers {row['outcome']}")
PY
