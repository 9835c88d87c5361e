#!/usr/bin/env bash
# Runs the gateway access check in the real window under a virtual display and
# its own session bus, with a private home whose ~/openclaw is the real
# OpenClaw of tests/integration/setup-openclaw.sh (skipped when it is missing).
#   run_gateway_access_smoke.sh <quenlow-shell-gateway-smoke> <output folder>
set -euo pipefail
smoke=$1 out=$2
cache="${QUENLOW_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlow-manager-test}"
install="$cache/install"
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
log=$out/shell-gateway-smoke.log
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$smoke" "$out" >"$log" 2>&1 || status=$?
cat "$log"
exit "$status"
