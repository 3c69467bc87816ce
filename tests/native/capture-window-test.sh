#!/usr/bin/env bash
# The capture window on a virtual display: moved near a screen edge it snaps to it and keeps the
# snapped bounds; collapsed to the badge, the badge's native context menu expands it again and
# hides it, and the next summon shows the full panel. Skips (77) without the program or xdotool.
set -euo pipefail
velk=${1:?path to velk}
script=${2:?path to the holding test script}
command -v xdotool >/dev/null && command -v Xvfb >/dev/null && [[ -x $velk ]] || exit 77
source "$(dirname "$0")/velk-on-xvfb.sh"
start_velk_on_xvfb "$velk" "$script"
fail() { echo "$1"; grep -v a11y "$work/log" | tail -20; exit 1; }
# Waits up to 15 s for a command to succeed (a loaded machine can be slow to redraw).
wait_for() { for _ in $(seq 150); do "$@" && return 0; sleep 0.1; done; return 1; }
capture=
find_capture() {
  for w in $(xdotool search --onlyvisible --name '^Velk$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: 640x' && capture=$w && return 0
  done
  return 1
}
geometry() { xdotool getwindowgeometry "$capture" | tr '\n' ' '; }
for _ in $(seq 6); do wait_for find_capture && break; done
[[ -n $capture ]] || fail "no capture window"

xdotool windowmove "$capture" 10 300
wait_for grep -q '\[capture-test\] bounds {"x":0,"y":300,"width":640}' "$work/log" || fail "no snapped bounds kept"
[[ $(geometry) == *"Position: 0,300"* ]] || fail "not snapped to the left edge: $(geometry)"
xdotool windowmove "$capture" 400 400
wait_for grep -q '\[capture-test\] bounds {"x":400,"y":400,"width":640}' "$work/log" || fail "bounds not kept after a move"

# The collapse button sits second from the right in the bar.
xdotool mousemove --window "$capture" 590 18 click 1
wait_for eval '[[ $(geometry) == *"Geometry: 56x56"* ]]' || fail "not collapsed to the badge: $(geometry)"
# The badge's menu: its first entry expands.
xdotool mousemove --window "$capture" 28 28 click 3
sleep 0.5
xdotool key Down Return
wait_for eval '[[ $(geometry) == *"Geometry: 640x"* ]]' || fail "the menu's expand entry did not expand: $(geometry)"
# Collapsed again, its last entry hides the window.
xdotool mousemove --window "$capture" 590 18 click 1
wait_for eval '[[ $(geometry) == *"Geometry: 56x56"* ]]' || fail "not collapsed again: $(geometry)"
xdotool mousemove --window "$capture" 28 28 click 3
sleep 0.5
xdotool key Up Return
wait_for eval '! xdotool search --onlyvisible --name "^Velk$" | grep -qx "$capture"' || fail "the menu's hide entry did not hide the window"
grep -q '\[capture-test\] shortcut null' "$work/log" || fail "capture shortcut not registered"
xdotool key ctrl+shift+space
wait_for eval 'xdotool search --onlyvisible --name "^Velk$" | grep -qx "$capture" && [[ $(geometry) == *"Geometry: 640x"* ]]' || fail "a summon after hiding from the badge does not show the full panel: $(geometry)"
echo "capture window snapped, collapsed, expanded and hidden through the badge menu, then summoned in full"
