#!/usr/bin/env bash
# Peak resident memory of the test host while a terminal session prints a
# flood of output (`yes | head -c BYTES`), next to the peak of a session that
# prints nothing. The session runs /bin/sh in a private home.
#   bench/terminal_memory.sh [build folder] [bytes]
set -euo pipefail
build=${1:-build} bytes=${2:-10000000}
host=$(realpath "$build/quenlow-test-host")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home SHELL=/bin/sh PS1='$ '
mkdir -p "$HOME"

# Feeds the requests one at a time, each after the output that it waits for.
peak_kib() {
  local command=$1 out=$scratch/out.jsonl
  : > "$out"
  {
    echo '{"id":1,"cmd":"terminal_create_session","args":{"sessionId":"bench"}}'
    sleep 0.5
    echo "{\"id\":2,\"cmd\":\"terminal_run_command\",\"args\":{\"sessionId\":\"bench\",\"command\":\"$command; echo qnl-end-\$((6*7))\"}}"
    until grep -q 'qnl-end-42' "$out"; do sleep 0.2; done
    sleep 0.5
    echo '{"id":3,"cmd":"terminal_get_snapshot","args":{"sessionId":"bench"}}'
    echo '{"id":4,"cmd":"terminal_close","args":{"sessionId":"bench"}}'
  } | /usr/bin/time -f '%M' -o "$scratch/peak" "$host" > "$out" 2>/dev/null
  cat "$scratch/peak"
}

echo "quiet session: $(peak_kib true) KiB peak"
echo "$bytes bytes of output: $(peak_kib "yes | head -c $bytes") KiB peak"
