#!/usr/bin/env bash
# Lays out the real OpenClaw the way the manager deploys it, for the integration
# tests: <cache>/openclaw-<version>/install/openclaw.mjs with Node 24 at
# <install>/.runtime/node/bin/node, one folder per release.
#   setup-openclaw.sh VERSION   lays out that release, prints its install folder last
#   setup-openclaw.sh           lays out every release the tests run on, one folder a line
# Idempotent: a finished layout (its stamp) is left alone. <cache>/install, the
# single folder of earlier versions of this script, stays a link to 2026.5.7's.
set -euo pipefail

NODE_VERSION=24.24.0
RELEASES=(2026.5.7 2026.9.6)
LEGACY_RELEASE=2026.5.7
cache="${QUENLOW_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlow-manager-test}"
here=$(dirname "${BASH_SOURCE[0]}")

release_dir() { echo "$cache/openclaw-$1"; }
stamp_of() { echo "$(release_dir "$1")/ready-node-$NODE_VERSION"; }

is_ready() {
  local install
  install="$(release_dir "$1")/install"
  [ -f "$(stamp_of "$1")" ] && [ -x "$install/.runtime/node/bin/node" ] && [ -f "$install/openclaw.mjs" ]
}

# A finished layout of the earlier single-folder script moves to its release
# folder instead of being installed again.
adopt_legacy_layout() {
  local legacy="$cache/install" target
  target="$(release_dir "$LEGACY_RELEASE")"
  if [ -d "$legacy" ] && [ ! -L "$legacy" ] \
    && [ -f "$cache/ready-node-$NODE_VERSION-openclaw-$LEGACY_RELEASE" ] && ! is_ready "$LEGACY_RELEASE"; then
    mkdir -p "$target"
    rm -rf "$target/install"
    mv "$legacy" "$target/install"
    touch "$(stamp_of "$LEGACY_RELEASE")"
  fi
  rm -f "$cache/ready-node-$NODE_VERSION-openclaw-$LEGACY_RELEASE"
  # Replaced only when wrong: tests of other folders may be reading through it.
  if [ -d "$target/install" ] && { [ -L "$legacy" ] || [ ! -e "$legacy" ]; } \
    && [ "$(readlink "$legacy" 2>/dev/null)" != "openclaw-$LEGACY_RELEASE/install" ]; then
    ln -sfn "openclaw-$LEGACY_RELEASE/install" "$legacy"
  fi
}

lay_out() {
  local version=$1 dir install log node_bin_dir staging answer
  dir="$(release_dir "$version")"
  install="$dir/install"
  mkdir -p "$dir"
  # Tests of both releases may ask for the same release at once.
  exec {lock}>"$dir/.lock"
  flock "$lock"
  if is_ready "$version"; then
    exec {lock}>&-
    return 0
  fi
  log="$dir/setup.log"
  : >"$log"
  # Node 24 first: the machine's own Node may be too old for OpenClaw's install scripts.
  node_bin_dir=$(bash "$here/../../scripts/ensure-node.sh")
  # OpenClaw with its dependencies nested inside its own folder, so that the
  # folder is a self-contained install like the one the manager deploys.
  staging="$dir/install.staging"
  rm -rf "$staging"
  mkdir -p "$staging"
  PATH="$node_bin_dir:$PATH" npm install --prefix "$staging" --no-audit --no-fund --loglevel=error \
    --install-strategy=nested "openclaw@$version" >>"$log" 2>&1 \
    || { cat "$log" >&2; return 1; }
  rm -rf "$install"
  mv "$staging/node_modules/openclaw" "$install"
  rm -rf "$staging"
  mkdir -p "$install/.runtime/node/bin"
  cp "$node_bin_dir/node" "$install/.runtime/node/bin/node"
  answer=$(HOME="$dir" OPENCLAW_STATE_DIR="$dir/.probe-state" \
    "$install/.runtime/node/bin/node" "$install/openclaw.mjs" --version 2>>"$log" </dev/null || true)
  rm -rf "$dir/.probe-state"
  case "$answer" in
    *"$version"*) ;;
    *) echo "openclaw --version answered '$answer', expected $version" >&2; cat "$log" >&2; return 1 ;;
  esac
  touch "$(stamp_of "$version")"
  exec {lock}>&-
}

mkdir -p "$cache"
adopt_legacy_layout

if [ $# -ge 1 ]; then
  lay_out "$1"
  [ "$1" = "$LEGACY_RELEASE" ] && adopt_legacy_layout
  echo "$(release_dir "$1")/install"
  exit 0
fi

# Node once, then the releases side by side: each is mostly download time.
bash "$here/../../scripts/ensure-node.sh" >/dev/null
pids=()
for version in "${RELEASES[@]}"; do
  lay_out "$version" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || exit 1
adopt_legacy_layout
for version in "${RELEASES[@]}"; do echo "$(release_dir "$version")/install"; done
