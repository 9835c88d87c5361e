#!/usr/bin/env bash
# The managed layout that the integration tests rely on: Node 24 at
# .runtime/node/bin/node runs openclaw.mjs, which reports the release named by
# QUENLOW_TEST_OPENCLAW_VERSION (2026.5.7 when unset), with a throw-away HOME
# and state folder.
set -euo pipefail
release="${QUENLOW_TEST_OPENCLAW_VERSION:-2026.5.7}"
install=$(bash "$(dirname "$0")/setup-openclaw.sh" "$release" | tail -n 1)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
version=$(HOME="$home" OPENCLAW_STATE_DIR="$home/.openclaw" OPENCLAW_NO_RESPAWN=1 \
  "$install/.runtime/node/bin/node" "$install/openclaw.mjs" --version </dev/null)
echo "openclaw --version: $version"
[[ "$version" == *"$release"* ]]
"$install/.runtime/node/bin/node" --version | grep -qx 'v24.24.0'
