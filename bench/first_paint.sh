#!/usr/bin/env bash
# How soon a new user's window shows something, against a bare WebKitGTK
# window (build/bench/bare_webkit_window, whose first paint is the floor) on
# the same virtual display, in alternating rounds, each in a fresh private
# home with no OpenClaw and the gateway on a free port. build/bench/paint_probe polls the screen from the
# launch and prints, in ms: the window mapped, its first paint (a pixel other
# than the blank background), the frame (a sidebar pixel) and the dashboard's
# data (a pixel of the environment card's answer). Medians and ratios at the end.
#   bench/first_paint.sh [build folder] [rounds]
set -euo pipefail

# Pixels in window coordinates (1200x800): the sidebar's active entry, and
# the environment card's answer.
frame_pixel=(frame 180 122)
data_pixel=(data 1045 395)

# One round, under the display xvfb-run gave it: bench/first_paint.sh --round
# manager|bare <round folder> <build folder>; prints the probe's line.
if [ "${1:-}" = --round ]; then
  what=$2 home=$3 build=$4
  mkdir -p "$home/home/.openclaw" "$home/run"
  chmod 700 "$home/run"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "{\"gateway\":{\"port\":$port}}" >"$home/home/.openclaw/openclaw.json"
  program=("$build/quenlow-manager") pixels=(--pixel "${frame_pixel[@]}" --pixel "${data_pixel[@]}")
  [ "$what" = bare ] && program=("$build/bench/bare_webkit_window") pixels=()
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home/home" \
    XDG_RUNTIME_DIR="$home/run" dbus-run-session -- "$build/bench/paint_probe" --blank f5f5f7 \
    "${pixels[@]}" \
    ${FIRST_PAINT_DUMP:+--dump "$FIRST_PAINT_DUMP-$what.ppm"} -- "${program[@]}" 2>/dev/null | tail -n 1
  exit
fi

build=$(realpath "${1:-build}") rounds=${2:-7}
scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch" 2>/dev/null; } || true; }
trap cleanup EXIT
median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print -1; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
field() { grep -o " $1=[-0-9]*" | cut -d= -f2 | grep -v '^-' || true; }

results=$scratch/results
: >"$results"
for i in $(seq "$rounds"); do
  for what in manager bare; do
    line=$(xvfb-run -a -s "-screen 0 1280x1024x24 -br" bash "$0" --round "$what" "$scratch/$what-$i" "$build")
    echo "$what round $i: $line"
    echo "$what  $line" >>"$results"
  done
done

m() { grep "^$1 " "$results" | sed 's/^[a-z]* //' | sed 's/^/ /' | field "$2" | median; }
bare_first=$(m bare first)
echo
printf '%-8s %8s %8s %8s %8s   (medians of %s rounds, ms)\n' "" mapped first frame data "$rounds"
for what in manager bare; do
  printf '%-8s %8s %8s %8s %8s\n' "$what" "$(m $what mapped)" "$(m $what first)" "$(m $what frame)" "$(m $what data)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a < 0 || b <= 0) print "-"; else printf "%.2f", a / b }'; }
echo "frame/bare first paint: $(ratio "$(m manager frame)" "$bare_first")   (goal 1.5)"
echo "data/bare first paint:  $(ratio "$(m manager data)" "$bare_first")   (goal 2)"
