#!/usr/bin/env bash
# The tray on the session bus: a stand-in watcher takes the item's registration, reads its menu
# (the three items) and sends a primary click, which shows the hidden main window again.
# Skips (77) without the program, Xvfb or xdotool.
set -euo pipefail
velk=${1:?path to velk}
watcher=${2:?path to the tray watcher}
hold=${3:?path to the holding test script}
if [[ ${TRAY_TEST_IN_SESSION:-} != 1 ]]; then
  command -v xdotool >/dev/null && command -v Xvfb >/dev/null && command -v dbus-run-session >/dev/null &&
    [[ -x $velk && -x $watcher ]] || exit 77
  TRAY_TEST_IN_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d)
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
watch=
app=
trap 'kill $app $watch $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display
env HOME="$work" XDG_DATA_HOME="$work/d" XDG_CONFIG_HOME="$work/c" XDG_CACHE_HOME="$work/k" \
  "$velk" --run-tests="$hold" >"$work/log" 2>&1 &
app=$!
visible() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -q .; }
for _ in $(seq 150); do grep -q '\[bench\] summon' "$work/log" && visible && break; sleep 0.2; done
visible || { echo "main window never shown"; tail -20 "$work/log"; exit 1; }
# Hide the window as closing it to the tray would, then let a host appear: the item registers
# with it then.
for w in $(xdotool search --onlyvisible --pid "$app"); do xdotool windowunmap "$w"; done
sleep 0.5
if visible; then echo "main window still shown after hiding it"; exit 1; fi
"$watcher" >"$work/watcher" 2>&1 &
watch=$!
status=0
wait "$watch" || status=$?
watch=
cat "$work/watcher"
[[ $status == 0 ]] || { echo "watcher failed ($status)"; tail -20 "$work/log"; exit 1; }
for label in "显示 Velk" "快速捕获" "退出"; do
  grep -qx "menu item: $label" "$work/watcher" || { echo "menu lacks $label"; exit 1; }
done
for _ in $(seq 50); do
  if visible; then echo "main window shown after Activate"; exit 0; fi
  sleep 0.1
done
echo "no main window after Activate"
exit 1
