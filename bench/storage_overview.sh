#!/usr/bin/env bash
# The settings page's storage overview against `du -sb`: get_storage_cleanup_overview
# through the test host, timed against `du -sb` over the same paths (the log
# files, the package cache, the skill, memory and media paths, the default
# workspace), on a state folder of 100,000 files in 1,000 folders. Both walk
# the trees without following links; runs alternate, so a busy moment of the
# machine weighs on both alike. Prints the median of each and their ratio.
#   bench/storage_overview.sh [build folder] [runs] [files]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
files=${3:-100000}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

python3 - "$build/quenlow-test-host" "$runs" "$files" <<'PY'
import os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
state = os.path.join(os.environ["HOME"], ".openclaw")

# Where the files go, by share of the total: media and workspace hold most.
shares = {"media": 0.4, "workspace": 0.3, "skills": 0.2, "memory": 0.05, "cache/packages": 0.05}
per_folder = 100
made = 0
for folder, share in shares.items():
    count = int(total * share)
    for index in range(count):
        sub = os.path.join(state, folder, f"d{index // per_folder:04d}")
        if index % per_folder == 0:
            os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"f{index:06d}.bin"), "wb") as out:
            out.write(b"x" * (64 + index % 512))
        made += 1
os.makedirs(os.path.join(state, "logs"), exist_ok=True)
for name in ("logs/gateway.log", "logs/gateway.err.log", "stdout.log", "stderr.log"):
    with open(os.path.join(state, name), "wb") as out:
        out.write(b"log line\n" * 1000)

measured = [os.path.join(state, p) for p in (
    "logs/manager.log", "logs/gateway.log", "logs/gateway.err.log", "stdout.log", "stderr.log",
    "cache/packages", "skills", "local-skill-bundles", "skill-config-schemas.json",
    "local-skill-metadata.json", "local-skill-state.json", "MEMORY.md", "DREAMS.md", "memory",
    "media", "workspace")]
measured = [p for p in measured if os.path.lexists(p)]

host = TestHost(host_path)
host.ok("get_storage_cleanup_overview")  # both start from a warm cache
subprocess.run(["du", "-sb", *measured], capture_output=True, check=True)

ours, theirs, overview = [], [], None
for _ in range(runs):
    start = time.perf_counter()
    overview = host.ok("get_storage_cleanup_overview")
    ours.append(time.perf_counter() - start)
    start = time.perf_counter()
    subprocess.run(["du", "-sb", *measured], capture_output=True, check=True)
    theirs.append(time.perf_counter() - start)
host.close()

entries = sum(item["entryCount"] for item in overview["items"])
a, b = statistics.median(ours), statistics.median(theirs)
print(f"{made} files in the state folder; {runs} runs each; the overview counted {entries} entries")
print(f"get_storage_cleanup_overview: median {a * 1e3:.0f} ms (min {min(ours) * 1e3:.0f}, "
      f"max {max(ours) * 1e3:.0f})")
print(f"du -sb over the same paths: median {b * 1e3:.0f} ms (min {min(theirs) * 1e3:.0f}, "
      f"max {max(theirs) * 1e3:.0f})")
print(f"ratio: {a / b:.2f}x")
PY
