#!/usr/bin/env bash
# Page HTTP requests to a server that never answers neither hold up file work nor keep the
# program from quitting: it ends with its requested status within seconds, without a crash,
# and leaves its cookie jar written. Needs a display.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-quit.XXXXXX)
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
mkdir -p "$dir/notes/sub" && echo '# a' > "$dir/notes/a.md" && echo '# b' > "$dir/notes/sub/b.md"

# Accepts every connection and never answers.
node -e '
  const server = require("net").createServer(() => {});
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));
' > "$dir/port" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$dir" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -s $dir/port ]] && break; sleep 0.1; done
origin=http://127.0.0.1:$(cat "$dir/port")
export VELK_TEST_HTTP_ORIGIN="$origin/*"

cat > "$dir/stalled.js" <<JS
const ipc = window.__VELK_IPC__;
const within = (promise, ms, what) => Promise.race([promise,
  new Promise((_, reject) => setTimeout(() => reject(new Error(what + ' did not answer within ' + ms + ' ms')), ms))]);
test('file work answers while twelve requests are stalled', async () => {
  for (let i = 0; i < 12; i++) {
    const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url: '$origin/stall/' + i, headers: [] });
    ipc.invoke('plugin:http|fetch_send', { rid }).catch(() => {});
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  const listed = await within(ipc.invoke('list_dir', { path: '$dir/notes' }), 5000, 'list_dir');
  if (!JSON.stringify(listed).includes('a.md')) throw new Error('list_dir: ' + JSON.stringify(listed));
  const tree = await within(ipc.invoke('scan_tree', { root: '$dir/notes' }), 5000, 'scan_tree');
  if (!JSON.stringify(tree).includes('b.md')) throw new Error('scan_tree: ' + JSON.stringify(tree));
});
JS
cat > "$dir/exit.js" <<JS
const ipc = window.__VELK_IPC__;
test('exit with a request in flight', async () => {
  const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url: '$origin/stall', headers: [] });
  ipc.invoke('plugin:http|fetch_send', { rid }).catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 300));
  await ipc.invoke('plugin:process|exit', { code: 3 });
  await new Promise(() => {});  // the process ends here
});
JS

passed=0 failed=0
check() { if "$@"; then passed=$((passed + 1)); echo "ok $name"; else failed=$((failed + 1)); echo "FAIL $name"; fi; }

status=0
timeout 60 "$velk_test" --run-tests="$dir/stalled.js" > "$dir/stalled.log" 2>&1 || status=$?
grep -E '^FAIL|passed, ' "$dir/stalled.log" || true
name="file work runs beside stalled requests, and quitting then ends with 0"; check test "$status" -eq 0
name="the cookie jar was written before teardown"; check test -f "$dir/cache/com.velk.editor/.cookies"

status=0
start=$(date +%s)
timeout 60 "$velk_test" --run-tests="$dir/exit.js" > "$dir/exit.log" 2>&1 || status=$?
took=$(($(date +%s) - start))
name="the exit operation ends the process with its status (got $status after ${took}s)"; check test "$status" -eq 3
name="no crash on the way out"; check bash -c "! grep -qiE 'segmentation|crash|abort' '$dir/exit.log'"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
