#!/usr/bin/env bash
# Time and peak memory of the acceptance check against a learned schema
# planted in the manager's cache folder, each call in a fresh test host under
# /usr/bin/time (peak resident memory of the whole host), through the banner's
# check (get_config_issues) and a save (save_config):
#  - nested: a `propertyNames` pattern of GROUPS nested groups;
#  - backtracking: the pattern ^(a+)+$ over a key of LETTERS letters "a" and a "!".
# The installed release is a stand-in that answers its version and a plain
# schema (asked for when the cached one is not used). Prints for each the
# wall time, the peak memory and the start of the answer; a run that takes
# longer than LIMIT seconds is ended and reported so, one that crashes by its
# exit status.
#   bench/schema_patterns.sh [build folder] [GROUPS] [LETTERS] [LIMIT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
groups=${2:-50000}
letters=${3:-29}
limit=${4:-300}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

mkdir -p "$HOME/openclaw/.runtime/node/bin"
echo "// entry" >"$HOME/openclaw/openclaw.mjs"
cat >"$HOME/openclaw/.runtime/node/bin/node" <<'SH'
#!/bin/sh
shift
case "$*" in
  "--version") echo "OpenClaw 2026.9.99 (bench)" ;;
  "config schema"*) echo '{"type":"object","properties":{"gateway":{"type":"object"}}}' ;;
  *) echo '{}' ;;
esac
SH
chmod 700 "$HOME/openclaw/.runtime/node/bin/node"

python3 - "$build/quenlow-test-host" "$groups" "$letters" "$limit" <<'PY'
import json, os, re, subprocess, sys, time

host_path, groups, letters, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
home = os.environ["HOME"]
state = os.path.join(home, ".openclaw")
cache = os.path.join(state, "cache", "openclaw-config-schema.json")
config_path = os.path.join(state, "openclaw.json")
config = json.load(open(config_path))


def plant(pattern):
    os.makedirs(os.path.dirname(cache), exist_ok=True)
    with open(cache, "w") as out:
        json.dump({"version": "OpenClaw 2026.9.99 (bench)",
                   "schema": {"type": "object", "propertyNames": {"pattern": pattern}}}, out)


def measure(label, cmd, args):
    peak_file = os.path.join(home, "time.txt")
    request = json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
    start = time.perf_counter()
    try:
        done = subprocess.run(["/usr/bin/time", "-v", "-o", peak_file, host_path],
                              input=request.encode(), capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        print(f"{label}: no answer within {limit} s")
        return
    elapsed = time.perf_counter() - start
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(peak_file).read())
    status = re.search(r"(Command terminated by signal \d+|Exit status: \d+)", open(peak_file).read())
    line = done.stdout.split(b"\n", 1)[0]
    said = line[:100].decode(errors="replace") if line else "(none)"
    print(f"{label}: {elapsed:.2f} s, peak {int(peak.group(1)) / 1024:.0f} MB, "
          f"{status.group(1) if status else ''}, answer {said}")


key = "a" * letters + "!"
cases = [(f"{groups} nested groups", "(" * groups + "a" + ")" * groups),
         (f"^(a+)+$ over a {letters}-letter key", "^(a+)+$")]
for label, pattern in cases:
    document = dict(config)
    document[key] = 1
    with open(config_path, "w") as out:
        json.dump(document, out)
    plant(pattern)
    measure(f"{label}, banner check", "get_config_issues", {})
    plant(pattern)
    measure(f"{label}, save", "save_config", {"config": document})
PY
