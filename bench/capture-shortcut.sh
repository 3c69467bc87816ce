#!/usr/bin/env bash
# Quick-capture window shown after its global shortcut (warm: the window exists and is hidden),
# beside the floor of the summon shortcut raising the main window on the same X server.
# Median and p95 of N presses each, interleaved. Needs xdotool and a test build (build/velk-test).
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
rounds=${1:-20}
display=:$((90 + RANDOM % 100))
work=$(mktemp -d)
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display
env HOME="$work" XDG_DATA_HOME="$work/d" XDG_CONFIG_HOME="$work/c" XDG_CACHE_HOME="$work/k" LANG=en_US.UTF-8 \
  dbus-run-session -- "$velk_test" --run-tests=bench/capture-hold.js >"$work/log" 2>&1 &
app=$!
for _ in $(seq 100); do grep -q '\[bench\] summon' "$work/log" && break; sleep 0.2; done
grep '\[bench\]' "$work/log"

now_ms() { date +%s%3N; }
# Milliseconds from the key press until a visible window of that size is mapped.
press_until_visible() { # key width
  local start; start=$(now_ms)
  xdotool key "$1"
  for _ in $(seq 2000); do
    if xdotool search --onlyvisible --name '^Velk$' 2>/dev/null | while read -r w; do
      xdotool getwindowgeometry "$w" | grep -q "Geometry: $2x" && echo yes; done | grep -q yes; then
      echo $(( $(now_ms) - start )); return
    fi
  done
  echo 99999
}
main=$(xdotool search --onlyvisible --name '^Velk$' | while read -r w; do xdotool getwindowgeometry "$w" | grep -q 'Geometry: 1200x' && echo "$w"; done | head -1)
xdotool mousemove 800 500
# Warm: create the capture window once, then hide it through its page (Escape).
press_until_visible ctrl+shift+space 640 >/dev/null
sleep 1.5
capture_times=() summon_times=()
for _ in $(seq "$rounds"); do
  xdotool key Escape; sleep 0.6
  capture_times+=("$(press_until_visible ctrl+shift+space 640)")
  xdotool windowunmap "$main"; sleep 0.4
  summon_times+=("$(press_until_visible alt+v 1200)")
  sleep 0.3
done
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; p=a[int(NR*0.95+0.999)]; printf "median %d ms, p95 %d ms (n=%d)", m, p, NR}'; }
echo "capture window after its shortcut (goal < 300 ms): $(stats "${capture_times[@]}")"
echo "floor, summon shortcut raising the main window:    $(stats "${summon_times[@]}")"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
