#!/usr/bin/env bash
# Runs the shell smoke check under a virtual display and its own session bus,
# with a private home and runtime folder, and checks the hand-over log line.
#   run_shell_smoke.sh <quenlow-shell-smoke> <quenlow-manager> <output folder>
set -euo pipefail
smoke=$1 manager=$2 out=$3
. "$(dirname "${BASH_SOURCE[0]}")/window_sandbox.sh"
mkdir -p "$scratch/bin"
# The system opener is a recorder here: what the page sends out is checked, and no browser starts.
export QUENLOW_SMOKE_OPENED=$scratch/opened PATH=$scratch/bin:$PATH
printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$#" "$1" >>"$QUENLOW_SMOKE_OPENED"\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
log=$out/shell-smoke.log
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$smoke" "$manager" "$out" >"$log" 2>&1 || status=$?
cat "$log"
if ! grep -q "检测到重复启动，激活现有主窗口" "$log"; then
  echo "FAIL the first instance did not log the hand-over line"
  status=1
fi
expected=$'1|https://example.com/popup\n1|https://example.com/shell'
opened=$(sort "$QUENLOW_SMOKE_OPENED" 2>/dev/null || true)
if [ "$opened" != "$expected" ]; then
  echo "FAIL the system opener got: ${opened:-nothing}"
  status=1
fi
exit "$status"
