#!/usr/bin/env bash
# Runs a check of the real window under a virtual display and its own session
# bus, with a private home (no OpenClaw). The check's output goes to <log name>
# in the output folder, and is printed.
#   run_window_check.sh <check> <output folder> <log name>
set -euo pipefail
check=$1 out=$2 log_name=$3
mkdir -p "$out"
. "$(dirname "${BASH_SOURCE[0]}")/window_sandbox.sh"
log=$out/$log_name
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$check" "$out" >"$log" 2>&1 || status=$?
cat "$log"
exit "$status"
