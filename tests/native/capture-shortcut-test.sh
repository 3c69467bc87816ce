#!/usr/bin/env bash
# The capture shortcut pressed on a virtual display maps the capture window, titled "Velk",
# kept above other windows and out of the taskbar. Skips (77) without the program or xdotool.
set -euo pipefail
velk=${1:?path to velk}
hold=${2:?path to the holding test script}
command -v xdotool >/dev/null && command -v xprop >/dev/null && command -v Xvfb >/dev/null && [[ -x $velk ]] || exit 77
work=$(mktemp -d)
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display
env HOME="$work" XDG_DATA_HOME="$work/d" XDG_CONFIG_HOME="$work/c" XDG_CACHE_HOME="$work/k" \
  dbus-run-session -- "$velk" --run-tests="$hold" >"$work/log" 2>&1 &
app=$!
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
