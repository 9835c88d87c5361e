#!/usr/bin/env bash
# Runs a check of the real window under a virtual display and its own session
# bus, with a private home whose ~/openclaw is the real OpenClaw of
# tests/integration/setup-openclaw.sh in the given release (skipped when it is
# missing). The check's output goes to <log name> in the output folder, and is
# printed.
#   run_with_real_openclaw.sh <check> <output folder> <log name> <release>
set -euo pipefail
check=$1 out=$2 log_name=$3 release=$4
cache="${QUENLOW_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlow-manager-test}"
install="$cache/openclaw-$release/install"
mkdir -p "$out"
if [ ! -f "$install/openclaw.mjs" ] || [ ! -x "$install/.runtime/node/bin/node" ]; then
  echo "SKIP no OpenClaw at $install; run tests/integration/setup-openclaw.sh"
  exit 77
fi
. "$(dirname "${BASH_SOURCE[0]}")/window_sandbox.sh"
unset OPENCLAW_STATE_DIR OPENCLAW_CONFIG_PATH OPENCLAW_GATEWAY_TOKEN
mkdir -p "$HOME/.local/bin"
ln -s "$install" "$HOME/openclaw"
printf '#!/bin/sh\nexec "$HOME/openclaw/.runtime/node/bin/node" "$HOME/openclaw/openclaw.mjs" "$@"\n' \
  >"$HOME/.local/bin/openclaw"
chmod +x "$HOME/.local/bin/openclaw"
log=$out/$log_name
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$check" "$out" >"$log" 2>&1 || status=$?
cat "$log"
exit "$status"
