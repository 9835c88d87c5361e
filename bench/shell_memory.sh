#!/usr/bin/env bash
# Resident memory of the quenlow-manager process itself (not WebKit's web and
# network processes) a few seconds after a window-mode start, under a virtual
# display with a private home. Prints the /proc status lines.
#   bench/shell_memory.sh [build folder] [seconds to wait]
set -euo pipefail
build=${1:-build} wait_seconds=${2:-5}
scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch" 2>/dev/null; } || true; }
trap cleanup EXIT
mkdir -m 700 "$scratch/run"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME"
xvfb-run -a dbus-run-session -- bash -c '
  "$1" & pid=$!
  sleep "$2"
  grep -E "^(VmRSS|RssAnon|RssFile|RssShmem)" /proc/$pid/status
  kill $pid; wait $pid || true
' _ "$(realpath "$build/quenlow-manager")" "$wait_seconds" 2>/dev/null
