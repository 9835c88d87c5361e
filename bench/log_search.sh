#!/usr/bin/env bash
# The log page's search against its floor: search_log_file through the test
# host, as the page calls it (the gateway log, 200 entries), against
# `grep -F -c` of the same keyword, on a 1 GiB gateway.log whose every line
# starts an entry (in the three forms an entry starts with), the page cache
# warm. A common keyword (one line in a hundred) and a rare one (one in a
# million), alternated round by round. Prints the medians and their ratio for
# each.
#   bench/log_search.sh [build folder] [rounds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

log=$HOME/.openclaw/logs/gateway.log
mkdir -p "$(dirname "$log")"

status=0
python3 - "$build/quenlow-test-host" "$rounds" "$log" <<'PY' || status=$?
import statistics, subprocess, sys, time

from test_host import TestHost

host_path, rounds, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
common, rare = "timeout", "needle-7f3a"

# Each line an entry, in the three forms an entry starts with: the
# gateway's coloured console line, a plain time stamp, a bracketed tag.
with open(log, "wb") as out:
    size, i, chunk = 0, 0, []
    while size < 1 << 30:
        stamp = f"2026-12-14T17:41:{i % 60:02d}.{i % 1000:03d}+00:00"
        text = f"request {i} served in 12ms for agent main"
        if i % 100 == 7:
            text += f" after an upstream {common}"
        if i % 1000000 == 500000:
            text += f" marker {rare}"
        form = i % 3
        if form == 0:
            line = f"\x1b[90m{stamp}\x1b[39m \x1b[36m[gateway]\x1b[39m \x1b[36m{text}\x1b[39m\n"
        elif form == 1:
            line = f"{stamp} [ws] {text}\n"
        else:
            line = f"[plugins] {text}\n"
        chunk.append(line)
        i += 1
        if len(chunk) == 10000:
            data = "".join(chunk).encode()
            out.write(data)
            size += len(data)
            chunk = []

host = TestHost(host_path)
try:
    subprocess.run(["grep", "-F", "-c", common, log], capture_output=True)  # the cache warm
    figures = {common: ([], []), rare: ([], [])}
    for _ in range(rounds):
        for word, (ours, theirs) in figures.items():
            begin = time.perf_counter()
            found = host.ok("search_log_file", {"fileId": "gateway", "keyword": word, "limit": 200})
            ours.append(time.perf_counter() - begin)
            begin = time.perf_counter()
            counted = subprocess.run(["grep", "-F", "-c", word, log], capture_output=True, text=True)
            theirs.append(time.perf_counter() - begin)
            if int(counted.stdout) != found["total_matches"]:
                raise SystemExit(f"{word}: grep counts {counted.stdout.strip()}, "
                                 f"the search {found['total_matches']}")
    print(f"1 GiB gateway.log, {i} lines, each an entry; {rounds} rounds")
    for word, (ours, theirs) in figures.items():
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"{word!r}: search_log_file median {a * 1e3:.0f} ms "
              f"(min {min(ours) * 1e3:.0f}, max {max(ours) * 1e3:.0f}); "
              f"grep -F -c median {b * 1e3:.0f} ms (min {min(theirs) * 1e3:.0f}); "
              f"ratio {a / b:.2f}x")
finally:
    host.close()
PY
exit $status
