# Sourced by the install benchmarks: a scratch folder removed at exit, with the
# loopback file server the script starts into $server_pid; HOME and TMPDIR
# inside it, and none of the caller's OpenClaw locations, cache folder or proxies.
scratch=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home TMPDIR=$scratch/tmp
unset OPENCLAW_STATE_DIR OPENCLAW_CONFIG_PATH OPENCLAW_HOME XDG_CACHE_HOME \
  http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
mkdir -p "$HOME/.openclaw" "$TMPDIR"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# A port of this run's own before the first install: an install or update
# stops whatever listens on the configured port, and the default 18789 may be
# the user's own gateway.
echo "{\"gateway\":{\"port\":$(free_port)}}" >"$HOME/.openclaw/openclaw.json"

# Serves the install resource base in $1 on a free loopback port ($port) and
# names it as the manager's mirror.
serve_base() {
  port=$(free_port)
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$1" >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/manifest.json" >/dev/null && break; sleep 0.1; done
  # In the manager's settings: OpenClaw refuses an `installer` section in its own file.
  echo "{\"installer\":{\"offlineManifestUrl\":\"http://127.0.0.1:$port\"}}" >"$HOME/.openclaw/manager-settings.json"
}

# The managed install as the manager lays it out: ~/openclaw linked to the
# release in $1, and its launcher first on PATH. The benchmarks' Python finds
# the test host client (test_host.py) beside this file.
use_managed_install() {
  ln -s "$1" "$HOME/openclaw"
  mkdir -p "$HOME/.local/bin"
  printf '#!/bin/sh\nexec "$HOME/openclaw/.runtime/node/bin/node" "$HOME/openclaw/openclaw.mjs" "$@"\n' \
    >"$HOME/.local/bin/openclaw"
  chmod 700 "$HOME/.local/bin/openclaw"
  export PATH="$HOME/.local/bin:$PATH"
}

# The managed install's layout with a stand-in as its Node runtime: `node
# openclaw.mjs ARGS...` runs the shell script given on standard input with
# ARGS as its arguments.
use_stand_in_node() {
  mkdir -p "$HOME/openclaw/.runtime/node/bin"
  echo "// entry" >"$HOME/openclaw/openclaw.mjs"
  { printf '#!/bin/sh\nshift\n'; cat; } >"$HOME/openclaw/.runtime/node/bin/node"
  chmod 700 "$HOME/openclaw/.runtime/node/bin/node"
}

# The gateway of this run's own: local, on a free loopback port ($port), with a
# new token ($token), in a fresh openclaw.json.
use_local_gateway() {
  token=bench-$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
  port=$(free_port)
  echo "{\"gateway\":{\"mode\":\"local\",\"port\":$port,\"bind\":\"loopback\",\"auth\":{\"mode\":\"token\",\"token\":\"$token\"}}}" \
    >"$HOME/.openclaw/openclaw.json"
}

# A gateway the run's last stop left behind is ended by its owner record.
end_local_gateway() {
  local owner
  owner=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("pid") or "")' \
    "$HOME/.openclaw/gateway-owner.json" 2>/dev/null || true)
  if [ -n "$owner" ]; then
    kill "$owner" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$owner" 2>/dev/null || break; sleep 0.2; done
  fi
  # The gateway's helpers still write Node's compile cache into the scratch
  # folder for a moment after it ends; its removal at exit would race them.
  sleep 3
}

export PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
