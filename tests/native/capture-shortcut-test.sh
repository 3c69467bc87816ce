#!/usr/bin/env bash
# The capture shortcut pressed on a virtual display maps the capture window, titled "Velk",
# kept above other windows and out of the taskbar. Skips (77) without the program or xdotool.
set -euo pipefail
velk=${1:?path to velk}
hold=${2:?path to the holding test script}
command -v xdotool >/dev/null && command -v xprop >/dev/null && command -v Xvfb >/dev/null && [[ -x $velk ]] || exit 77
source "$(dirname "$0")/velk-on-xvfb.sh"
start_velk_on_xvfb "$velk" "$hold"
for _ in $(seq 150); do grep -q '\[bench\] summon null' "$work/log" && break; sleep 0.2; done
grep -q '\[bench\] capture null' "$work/log" || { echo "shortcut not registered"; cat "$work/log"; exit 1; }
xdotool mousemove 800 500 key ctrl+shift+space
for _ in $(seq 50); do
  for w in $(xdotool search --onlyvisible --name '^Velk$' 2>/dev/null); do
    if xdotool getwindowgeometry "$w" | grep -q 'Geometry: 640x'; then
      state=$(xprop -id "$w" _NET_WM_STATE)
      [[ $state == *_NET_WM_STATE_ABOVE* && $state == *_NET_WM_STATE_SKIP_TASKBAR* ]] || { echo "not above others: $state"; exit 1; }
      echo "capture window mapped: $w"
      exit 0
    fi
  done
  sleep 0.1
done
echo "no capture window after the shortcut"
exit 1
