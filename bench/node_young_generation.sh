#!/usr/bin/env bash
# What the release's commands cost with Node's young generation at its default
# size and held smaller (make test's --max-semi-space-size=8): rounds of
# `openclaw config validate --json`, as many at once as asked, each in a home
# of its own, with the CPU of the whole machine (/proc/stat) and the time of
# every round. Measure on an otherwise idle machine.
#   bench/node_young_generation.sh [OpenClaw version] [runs at once] [rounds] [sizes in MB...]
set -euo pipefail
version=${1:-2026.9.6}
at_once=${2:-8}
rounds=${3:-3}
# "default" is Node's own sizing (up to 64 MB a half for a heap of 4 GB).
if [ "$#" -gt 3 ]; then sizes=("${@:4}"); else sizes=(default 32 16 8 4); fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)
node=$install/.runtime/node/bin/node

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for i in $(seq "$at_once"); do
  mkdir -p "$scratch/home$i/.openclaw"
  echo '{"gateway":{"mode":"local","bind":"loopback"}}' >"$scratch/home$i/.openclaw/openclaw.json"
done

machine_cpu() { awk '/^cpu /{print ($2+$3+$4+$7+$8+$9)/100}' /proc/stat; }

echo "openclaw $version, $at_once at once, $rounds rounds"
for size in "${sizes[@]}"; do
  options=""
  [ "$size" = default ] || options="--max-semi-space-size=$size"
  # One round first: the compile cache and the page cache are warm for all.
  HOME="$scratch/home1" NODE_OPTIONS="$options" "$node" "$install/openclaw.mjs" \
    config validate --json >/dev/null
  cpu0=$(machine_cpu)
  start=$(date +%s.%N)
  for _ in $(seq "$rounds"); do
    for i in $(seq "$at_once"); do
      HOME="$scratch/home$i" NODE_OPTIONS="$options" "$node" "$install/openclaw.mjs" \
        config validate --json >/dev/null &
    done
    wait
  done
  end=$(date +%s.%N)
  cpu1=$(machine_cpu)
  awk -v size="$size" -v n=$((at_once * rounds)) -v rounds="$rounds" \
    -v cpu="$(echo "$cpu1 - $cpu0" | bc)" -v wall="$(echo "$end - $start" | bc)" \
    'BEGIN { printf "  young generation %-8s %5.2f CPU-s a run, %5.2f s a round\n", size, cpu / n, wall / rounds }'
done
