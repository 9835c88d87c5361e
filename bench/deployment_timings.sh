#!/usr/bin/env bash
# The offline deployment's figures: an empty HOME installed through the test
# host (install_openclaw, which deploys the missing Node runtime first) from
# the install resource base
# that tests/integration/build-offline-base.sh builds, served on 127.0.0.1.
# Prints each command's time and the download, extraction and copy steps
# (first to last progress line, from the host's millisecond log) with their
# share of the whole.
#   bench/deployment_timings.sh [build folder] [OpenClaw version]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
base=$(bash "$here/../tests/integration/build-offline-base.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

serve_base "$base"

echo '{"id":1,"cmd":"install_openclaw","args":{}}' |
  "$build/quenlow-test-host" >"$scratch/answers" 2>"$scratch/host.log"
grep -v '"event"' "$scratch/answers" | cut -c1-300

python3 - "$scratch/host.log" <<'PY'
import re, sys
from datetime import datetime
stamp = re.compile(r"^\[(\S+) \w+\s+\S+\] (.*)$")
first, last, marks = {}, {}, {}
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = stamp.match(line)
    if not m:
        continue
    t = datetime.fromisoformat(m.group(1)).timestamp()
    text = m.group(2)
    p = re.match(r"\[进度\] ([a-z-]+)\|", text)
    if p:
        first.setdefault(p.group(1), t)
        last[p.group(1)] = t
    for key, needle in (("start", "开始静默安装 OpenClaw"), ("done", "OpenClaw 安装完成")):
        if needle in text:
            marks.setdefault(key, t)
total = marks["done"] - marks["start"]
print(f"whole offline install (Node + OpenClaw): {total:.1f} s")
groups = {"download": ["node-download", "openclaw-download"],
          "extraction": ["node-deploy", "openclaw-deploy"],
          "copy": ["openclaw-write"]}
for name, steps in groups.items():
    spent = sum(last[s] - first[s] for s in steps if s in first)
    detail = ", ".join(f"{s} {last[s] - first[s]:.1f} s" for s in steps if s in first)
    print(f"{name}: {spent:.1f} s ({100 * spent / total:.0f}%) [{detail}]")
after = marks["done"] - last["openclaw-write"]
print(f"after the copy (launcher, PATH, configuration, openclaw config set, version): "
      f"{after:.1f} s ({100 * after / total:.0f}%)")
PY
