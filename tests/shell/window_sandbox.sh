# Sourced by the real-window checks: a private home, runtime folder and caches
# in a scratch folder ($scratch) that is removed on exit.
scratch=$(mktemp -d)
# WebKit's helper processes may still be writing their caches as they end.
cleanup() { rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch" 2>/dev/null; } || true; }
trap cleanup EXIT
mkdir -m 700 "$scratch/run"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/home/.config \
       XDG_DATA_HOME=$scratch/home/.local/share XDG_CACHE_HOME=$scratch/home/.cache \
       QUENLOW_LOG_STYLE=never
mkdir -p "$HOME"
