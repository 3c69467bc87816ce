#!/usr/bin/env bash
# The release program (build/velk) carries no test hook: its binary names none of the test
# commands, flags, variables or the page's test bridge, and given --run-tests and
# --automation it neither runs the file nor quits: it starts as the user's program.
# Needs a display and a session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
velk=${VELK_RELEASE_BIN:-$PWD/build/velk}
dir=$(mktemp -d /tmp/velk-release.XXXXXX)
pid=""
trap '[[ -z $pid ]] || kill "$pid" 2>/dev/null || true; rm -rf "$dir" 2>/dev/null || true' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache HOME=$dir/home
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME"

passed=0 failed=0
check() { if "$@"; then passed=$((passed + 1)); echo "ok $name"; else failed=$((failed + 1)); echo "FAIL $name"; fi; }

name="the binary names no test command, flag, variable or bridge"
hooks=$(grep -aoE '__test_[a-z_]+|--run-tests|--automation|VELK_TEST_[A-Z_]+|__VELK_IPC__' "$velk" | sort -u || true)
check test -z "$hooks"
[[ -z $hooks ]] || printf '  found: %s\n' $hooks

# A test file that the test program would run, answer "1 passed" for and quit on.
printf '%s\n' "test('runs', async () => { await window.__VELK_IPC__.invoke('__test_echo', { value: 1 }); });" > "$dir/probe.js"
"$velk" --run-tests="$dir/probe.js" --automation > "$dir/out.log" 2>&1 &
pid=$!
sleep 12
name="--run-tests neither runs the file nor ends the program"; check kill -0 "$pid"
name="no test output"; check bash -c "! grep -qE 'passed, |^FAIL|^ok ' '$dir/out.log'"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
[[ $failed -eq 0 ]] || cat "$dir/out.log"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
