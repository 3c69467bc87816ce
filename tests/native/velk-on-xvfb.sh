# Sourced by the Xvfb tests of the capture window: starts velk with a test script on a private
# virtual display with a fresh profile. Sets `work` (a folder removed on exit, the program's log
# is "$work/log"), `app` and `xvfb` (their process ids), and exports DISPLAY.
# Usage: start_velk_on_xvfb <velk> <test script>
start_velk_on_xvfb() {
  local velk=$1 script=$2 display
  work=$(mktemp -d)
  display=:$((200 + RANDOM % 300))
  Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
  sleep 1
  export DISPLAY=$display
  env HOME="$work" XDG_DATA_HOME="$work/d" XDG_CONFIG_HOME="$work/c" XDG_CACHE_HOME="$work/k" \
    dbus-run-session -- "$velk" --run-tests="$script" >"$work/log" 2>&1 &
  app=$!
}
