#!/usr/bin/env bash
# An update cut off at random moments: an empty HOME is installed once
# through the test host from an install resource base served on 127.0.0.1,
# then,
# RUNS times, an update_openclaw is started and the host killed (SIGKILL, its
# whole process group) after a random delay within the length of one whole
# update. After each kill the installed OpenClaw must answer --version; then
# the next update runs to its end and must leave none of the installer's work
# folders behind (the package copies beside and inside the install folder, the old
# entries and runtimes set aside in it, the trash's entries).
# Prints each run (delay, the last installer line before the kill, the
# outcome) and the figures: runs, failures, leftovers, time per update.
#   bench/interrupted_update.sh [build folder] [runs] [package]
# The package: "synthetic" (the default) is a stand-in of 30,000 small files
# (QUENLOW_BENCH_FILES) whose openclaw.mjs answers --version and accepts
# every other command, beside the real Node of the offline base; an update
# takes seconds. "2026.5.7" or "2026.9.6" is the real release from the
# base that tests/integration/build-offline-base.sh builds (about 53,000
# files; its `openclaw config set` runs make one update take minutes).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
package=${3:-synthetic}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Built (or found) with the caller's HOME, where the test cache lies.
[ "$package" = synthetic ] && version=2026.5.7 || version=$package
real=$(bash "$here/../tests/integration/build-offline-base.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"
mkdir -p "$scratch/npm-bin"
# A stand-in npm: nothing is asked of the npm registry.
printf '#!/bin/sh\nexit 0\n' >"$scratch/npm-bin/npm"
chmod +x "$scratch/npm-bin/npm"
export PATH="$scratch/npm-bin:$PATH"

if [ "$package" = synthetic ]; then
  base=$scratch/base
  mkdir -p "$base/linux-x64"
  cp "$real/linux-x64/node.zip" "$base/linux-x64/node.zip"
  python3 - "$base" "$version" "${QUENLOW_BENCH_FILES:-30000}" <<'PY'
import json, sys, zipfile
base, version, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
entry = ("if (process.argv.includes('--version')) console.log('OpenClaw %s');\n"
         "else if (process.argv.includes('--json')) console.log('{}');\n" % version)
with zipfile.ZipFile(f"{base}/linux-x64/OpenClaw.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("package/openclaw.mjs", entry)
    z.writestr("package/package.json", json.dumps({"name": "openclaw", "version": version}))
    for i in range(files):
        folder = "dist" if i % 3 == 0 else "node_modules/dep%d" % (i % 500)
        z.writestr(f"package/{folder}/f{i}.js", "// %d\n" % i)
json.dump({"version": version}, open(f"{base}/manifest.json", "w"))
PY
else
  base=$real
fi

serve_base "$base"

now() { date +%s.%N; }
# Runs one command through the host to its end; prints its answer line.
run_host() {
  echo "{\"id\":1,\"cmd\":\"$1\",\"args\":{}}" |
    "$build/quenlow-test-host" 2>>"$scratch/host.log" | grep -v '"event"' || true
}
version_answers() {
  (cd / && OPENCLAW_NO_RESPAWN=1 timeout 120 "$HOME/.local/bin/openclaw" --version </dev/null 2>&1) |
    grep -q "$version"
}
leftovers() {
  local trash
  trash=$(find "$TMPDIR" -maxdepth 2 -name quenlow-uninstall-trash -type d 2>/dev/null | head -n 1)
  {
    find "$HOME" -maxdepth 1 -name '.openclaw-install-*'
    find "$HOME/openclaw" -maxdepth 1 \( -name '.openclaw-install-*' \
      -o -name '.openclaw-setting-aside-*' -o -name '.openclaw-replaced-*' \
      -o -name '.openclaw-retired-*' -o -name '.node-runtime-*' -o -name '.runtime-replaced-*' \)
    [ -n "$trash" ] && find "$trash" -mindepth 1 -maxdepth 1
  } 2>/dev/null | wc -l
}

answer=$(run_host install_openclaw)
case "$answer" in *'"success":true'*) ;; *) echo "install failed: $answer" >&2; exit 1 ;; esac

started=$(now)
answer=$(run_host update_openclaw)
whole=$(awk "BEGIN { print $(now) - $started }")
case "$answer" in *'"success":true'*) ;; *) echo "update failed: $answer" >&2; exit 1 ;; esac
echo "one whole update: ${whole} s"

failures=0
left_after_next=0
times=()
for run in $(seq "$runs"); do
  delay=$(awk -v whole="$whole" -v seed="$RANDOM$run" 'BEGIN { srand(seed); printf "%.2f", rand() * whole }')
  : >"$scratch/host.log"
  echo '{"id":1,"cmd":"update_openclaw","args":{}}' >"$scratch/request"
  setsid "$build/quenlow-test-host" <"$scratch/request" >/dev/null 2>"$scratch/host.log" &
  host=$!
  sleep "$delay"
  kill -9 -- "-$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  point=$( (grep -o '\] \[[^]]*\].*' "$scratch/host.log" || true) | tail -n 1 | cut -c3-80)
  outcome=ok
  if ! version_answers; then
    outcome="--version FAILED"
    failures=$((failures + 1))
  fi
  left_now=$(leftovers)

  started=$(now)
  answer=$(run_host update_openclaw)
  spent=$(awk "BEGIN { printf \"%.1f\", $(now) - $started }")
  times+=("$spent")
  left=$(leftovers)
  case "$answer" in *'"success":true'*) ;; *) outcome="$outcome, next update failed" ;; esac
  [ "$left" -eq 0 ] || left_after_next=$((left_after_next + 1))
  printf 'run %2d: killed after %5s s at "%s": %s; work folders left by the kill %s, after the next run %s\n' \
    "$run" "$delay" "${point:-(before any line)}" "$outcome" "$left_now" "$left"
done

printf '%s\n' "${times[@]}" | awk -v runs="$runs" -v failures="$failures" -v left="$left_after_next" '
  { sum += $1; if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1 }
  END {
    printf "runs %d, --version failures %d, runs with leftovers after the next run %d\n", runs, failures, left
    printf "time per whole update: mean %.1f s, min %.1f s, max %.1f s\n", sum / NR, min, max
  }'
[ "$failures" -eq 0 ] && [ "$left_after_next" -eq 0 ]
