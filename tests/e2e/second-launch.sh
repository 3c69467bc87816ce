#!/usr/bin/env bash
# A second launch hands its arguments to the running instance and ends with status 0,
# creating no window of its own. Needs a display and a session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-second.XXXXXX)
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
mkdir -p "$dir/notes" && echo '# hi' > "$dir/notes/a.md"
"$velk_test" > "$dir/first.log" 2>&1 &
first=$!
trap 'kill $first 2>/dev/null || true; rm -rf "$dir" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner com.velk.editor 2>/dev/null | grep -q true; then break; fi
  sleep 0.1
done
passed=0 failed=0
check() { if "$@"; then passed=$((passed + 1)); echo "ok $name"; else failed=$((failed + 1)); echo "FAIL $name"; fi; }
(cd "$dir/notes" && timeout 10 "$velk_test" a.md) && status=0 || status=$?
name="second launch exits 0"; check test "$status" -eq 0
for _ in $(seq 50); do grep -q 'second launch with 1 arguments' "$dir/first.log" && break; sleep 0.1; done
name="the first instance receives the arguments"; check grep -q 'second launch with 1 arguments' "$dir/first.log"
name="the first instance keeps running"; check kill -0 "$first"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
