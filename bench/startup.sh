#!/usr/bin/env bash
# Start-up: time from exec to the main page's first paint, and peak memory, over several
# runs, with and without hardware acceleration policy "never". Peer: the reference figures
# for a WebKitGTK program under Xvfb (about 1.0 s default, 0.8 s without acceleration).
# Usage (needs a display): xvfb-run -a bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
runs=${1:-5}
probe=$(mktemp /tmp/velk-startup.XXXXXX.js)
cat > "$probe" <<'JS'
test('first paint', async () => {
  const started = await window.__VELK_IPC__.invoke('process_started_ms');
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint' || e.name === 'first-contentful-paint');
  const painted = performance.timeOrigin + (paint ? paint.startTime : performance.now());
  console.log('STARTUP_MS ' + Math.round(painted - started));
});
JS
for mode in default never; do
  total=0
  for ((i = 0; i < runs; i++)); do
    dir=$(mktemp -d /tmp/velk-bench.XXXXXX)
    export XDG_DATA_HOME=$dir/d XDG_CONFIG_HOME=$dir/c XDG_CACHE_HOME=$dir/k
    if [[ $mode == never ]]; then export WEBKIT_DISABLE_COMPOSITING_MODE=1; else unset WEBKIT_DISABLE_COMPOSITING_MODE; fi
    out=$( { /usr/bin/time -f 'PEAK_KB %M' "$velk_test" --run-tests="$probe" 2>&1; } 2>&1 )
    ms=$(grep -o 'STARTUP_MS [0-9]*' <<<"$out" | awk '{print $2}')
    kb=$(grep -o 'PEAK_KB [0-9]*' <<<"$out" | awk '{print $2}')
    echo "$mode run $i: first paint ${ms:-?} ms, peak RSS of the UI process ${kb:-?} KB"
    total=$((total + ${ms:-0}))
    rm -rf "$dir"
  done
  echo "$mode: mean first paint $((total / runs)) ms over $runs runs (reference: ~1000 ms default, ~800 ms without acceleration)"
done
rm -f "$probe"
