#!/usr/bin/env bash
# Runs the shell smoke check under a virtual display and its own session bus,
# with a private home and runtime folder, and checks the hand-over log line.
#   run_shell_smoke.sh <quenlow-shell-smoke> <quenlow-manager> <output folder>
set -euo pipefail
smoke=$1 manager=$2 out=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/home/.config \
       XDG_DATA_HOME=$scratch/home/.local/share XDG_CACHE_HOME=$scratch/home/.cache \
       QUENLOW_LOG_STYLE=never
mkdir -p "$HOME"
log=$out/shell-smoke.log
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$smoke" "$manager" "$out" >"$log" 2>&1 || status=$?
cat "$log"
if ! grep -q "检测到重复启动，激活现有主窗口" "$log"; then
  echo "FAIL the first instance did not log the hand-over line"
  status=1
fi
exit "$status"
