#!/usr/bin/env bash
# Time and peak memory of the acceptance check against a learned schema
# planted in the manager's cache folder, each call in a fresh test host under
# /usr/bin/time (peak resident memory of the whole host), through the banner's
# check (get_config_issues) and a save (save_config):
#  - nested: a `propertyNames` pattern of GROUPS nested groups;
#  - backtracking: the pattern ^(a+)+$ over a key of LETTERS letters "a" and a "!";
#  - many: KIB KiB of distinct patterns, each a program near RE2's bound, all
#    of which the key must match.
# The installed release is a stand-in that answers its version and a plain
# schema (asked for when the cached one is not used). Prints for each the
# wall time, the peak memory and the start of the answer; a run that takes
# longer than LIMIT seconds is ended and reported so, one that crashes by its
# exit status.
#   bench/schema_patterns.sh [build folder] [GROUPS] [LETTERS] [LIMIT] [KIB]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
groups=${2:-50000}
letters=${3:-29}
limit=${4:-300}
kib=${5:-112}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

use_stand_in_node <<'SH'
case "$*" in
  "--version") echo "OpenClaw 2026.9.99 (bench)" ;;
  "config schema"*) echo '{"type":"object","properties":{"gateway":{"type":"object"}}}' ;;
  *) echo '{}' ;;
esac
SH

python3 - "$build/quenlow-test-host" "$groups" "$letters" "$limit" "$kib" <<'PY'
import json, os, sys

from test_host import FreshCall

host_path, groups, letters, limit, kib = (sys.argv[1], int(sys.argv[2]), int(sys.argv[3]),
                                          int(sys.argv[4]), int(sys.argv[5]))
home = os.environ["HOME"]
state = os.path.join(home, ".openclaw")
cache = os.path.join(state, "cache", "openclaw-config-schema.json")
config_path = os.path.join(state, "openclaw.json")
config = json.load(open(config_path))


def plant(names):
    os.makedirs(os.path.dirname(cache), exist_ok=True)
    with open(cache, "w") as out:
        json.dump({"version": "OpenClaw 2026.9.99 (bench)",
                   "schema": {"type": "object", "propertyNames": names}}, out)


def many_patterns(kib):
    patterns, size = [], 0
    for alternatives in ["abc|def|ghi", "abd|deg|ghj", "abe|deh|ghk", "abf|dei|ghl", "abg|dej|ghm"]:
        for count in range(300, 1000):
            if size >= kib * 1024:
                return {"allOf": patterns}
            patterns.append({"pattern": f"^(?:{alternatives}){{{count}}}$|^a"})
            size += len(json.dumps(patterns[-1])) + 2
    return {"allOf": patterns}


def measure(label, cmd, args):
    call = FreshCall(host_path, cmd, args, limit, home)
    if call.timed_out:
        print(f"{label}: no answer within {limit} s")
        return
    said = call.answer[:100].decode(errors="replace") if call.answer else "(none)"
    print(f"{label}: {call.seconds:.2f} s, peak {call.peak_mb:.0f} MB, {call.ended}, answer {said}")


key = "a" * letters + "!"
cases = [(f"{groups} nested groups", {"pattern": "(" * groups + "a" + ")" * groups}),
         (f"^(a+)+$ over a {letters}-letter key", {"pattern": "^(a+)+$"}),
         (f"{kib} KiB of distinct patterns", many_patterns(kib))]
for label, names in cases:
    # The banner checks the file as it is; a save checks the key it adds.
    with open(config_path, "w") as out:
        json.dump({**config, key: 1}, out)
    plant(names)
    measure(f"{label}, banner check", "get_config_issues", {})
    with open(config_path, "w") as out:
        json.dump(config, out)
    plant(names)
    measure(f"{label}, save", "save_config", {"config": {**config, key: 1}})
PY
