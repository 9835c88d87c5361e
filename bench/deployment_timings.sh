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

scratch=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home TMPDIR=$scratch/tmp
unset OPENCLAW_STATE_DIR OPENCLAW_CONFIG_PATH OPENCLAW_HOME http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
mkdir -p "$HOME/.openclaw" "$TMPDIR"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$base" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/manifest.json" >/dev/null && break; sleep 0.1; done
# The mirror goes in the manager's settings: OpenClaw refuses an `installer`
# section in its own file.
echo "{\"installer\":{\"offlineManifestUrl\":\"http://127.0.0.1:$port\"}}" >"$HOME/.openclaw/manager-settings.json"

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
