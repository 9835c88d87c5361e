#!/usr/bin/env bash
# The managed layout that the integration tests rely on: Node 24 at
# .runtime/node/bin/node runs openclaw.mjs, which reports the pinned release,
# with a throw-away HOME and state folder.
set -euo pipefail
install=$(bash "$(dirname "$0")/setup-openclaw.sh")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
version=$(HOME="$home" OPENCLAW_STATE_DIR="$home/.openclaw" OPENCLAW_NO_RESPAWN=1 \
  "$install/.runtime/node/bin/node" "$install/openclaw.mjs" --version </dev/null)
echo "openclaw --version: $version"
[[ "$version" == *2026.5.7* ]]
"$install/.runtime/node/bin/node" --version | grep -qx 'v24.24.0'
