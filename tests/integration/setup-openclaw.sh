#!/usr/bin/env bash
# Lays out the real OpenClaw the way the manager deploys it, for the integration
# tests: <cache>/install/openclaw.mjs with Node 24 at <cache>/install/.runtime/node/bin/node.
# Idempotent: a finished layout is left alone. Prints the install folder.
set -euo pipefail

NODE_VERSION=24.24.0
OPENCLAW_VERSION=2026.5.7
cache="${QUENLOW_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlow-manager-test}"
stamp="$cache/ready-node-$NODE_VERSION-openclaw-$OPENCLAW_VERSION"
install="$cache/install"

if [ -f "$stamp" ] && [ -x "$install/.runtime/node/bin/node" ] && [ -f "$install/openclaw.mjs" ]; then
  echo "$install"
  exit 0
fi

mkdir -p "$cache"
log="$cache/setup.log"
: > "$log"
npm_quiet=(--no-audit --no-fund --loglevel=error)

# Node 24 first: the machine's own Node may be too old for OpenClaw's install scripts.
node_bin_dir=$(bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/ensure-node.sh")

# OpenClaw with its dependencies nested inside its own folder, so that the
# folder is a self-contained install like the one the manager deploys.
staging="$cache/install.staging"
rm -rf "$staging"
mkdir -p "$staging"
PATH="$node_bin_dir:$PATH" npm install --prefix "$staging" "${npm_quiet[@]}" \
  --install-strategy=nested "openclaw@$OPENCLAW_VERSION" >>"$log" 2>&1 \
  || { cat "$log" >&2; exit 1; }

rm -rf "$install"
mv "$staging/node_modules/openclaw" "$install"
rm -rf "$staging"
mkdir -p "$install/.runtime/node/bin"
cp "$node_bin_dir/node" "$install/.runtime/node/bin/node"

version=$("$install/.runtime/node/bin/node" "$install/openclaw.mjs" --version 2>>"$log" </dev/null || true)
case "$version" in
  *"$OPENCLAW_VERSION"*) ;;
  *) echo "openclaw --version answered '$version', expected $OPENCLAW_VERSION" >&2; cat "$log" >&2; exit 1 ;;
esac

touch "$stamp"
echo "$install"
