#!/usr/bin/env bash
# A profile the program cannot use stops start-up with a message naming the cause: an
# unusable configuration or cache folder, and (without a session bus) a lock file that
# cannot be taken. Runs without a display, so the message goes to the error stream only.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-profile.XXXXXX)
trap 'rm -rf "$dir" 2>/dev/null || true' EXIT
mkdir -p "$dir/runtime"
: > "$dir/a-file"

passed=0 failed=0
check() { if "$@"; then passed=$((passed + 1)); echo "ok $name"; else failed=$((failed + 1)); echo "FAIL $name"; fi; }

# launch NAME EXPECTED-TEXT with XDG_* assignments: the launch must fail and say EXPECTED-TEXT.
launch() {
  local label=$1 expected=$2 status=0
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/runtime" \
    XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" "$@" \
    timeout 20 "$velk_test" > "$dir/out.log" 2>&1 || status=$?
  name="$label: refused"; check test "$status" -ne 0 -a "$status" -ne 124
  name="$label: says why"; check grep -qF "[velk] $expected" "$dir/out.log"
  [[ $failed -eq 0 ]] || cat "$dir/out.log"
}

launch "configuration folder is a file" \
  "failed to build Velk: the configuration folder $dir/a-file/com.velk.editor cannot be used: Not a directory" \
  XDG_CONFIG_HOME="$dir/a-file"
launch "cache folder is a file" \
  "failed to build Velk: the cache folder $dir/a-file/com.velk.editor cannot be used: Not a directory" \
  XDG_CACHE_HOME="$dir/a-file"
mkdir -p "$dir/data/com.velk.editor/.instance-lock"
launch "lock file cannot be opened" \
  "cannot take the lock file $dir/data/com.velk.editor/.instance-lock: Is a directory (os error 21)"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
