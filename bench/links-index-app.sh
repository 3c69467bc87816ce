#!/usr/bin/env bash
# The links index in the real program on 10,000 generated notes (bench/links-corpus.mjs: ~5 KB,
# Latin and CJK, ~20 links each), one profile, two starts:
#   cold   open the folder; time until the index is idle (indicator hidden, links resolved),
#          when parsing started and when the links were last resolved, the main thread's busy
#          time (a 10 ms timer's lateness summed) and its longest stall while indexing,
#          whether the parse worker ran or fell back, and the stored bytes
#   warm   start again with the folder as the session's workspace; time from exec to
#          `velk:index-ready` after the restore, the restore itself, and notes parsed after it;
#          then the stored records' and resolutions' reads again, each alone, twice; the
#          longest main-thread stall from the restore's end to 4 s after the boot, with the
#          index listeners and sidebar redraws over 10 ms in that time
# Goals: cold < 5 s, warm restore < 0.5 s, longest stall <= 50 ms. The start gate waits about
# 1.6 s before the restore by design, so the warm figure from exec includes it.
# Peer in the same run: `rg -l` over the folder for one link target (a query's floor);
# the node figures beside markdown-it are in bench/links-index.mjs.
# Usage (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" bench/links-index-app.sh [notes]
# VELK_BIN=path times another build.
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
notes=${1:-10000}
dir=$(mktemp -d /tmp/velk-links.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/d XDG_CONFIG_HOME=$dir/c XDG_CACHE_HOME=$dir/k HOME=$dir/home
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
vault=$dir/vault
node bench/links-corpus.mjs "$vault" "$notes"

cat > "$dir/cold.js" <<JS
test('cold open', async () => {
  const app = window.velkApp;
  let worst = 0, busy = 0, last = performance.now();
  const tick = setInterval(() => { const now = performance.now(); const late = now - last - 10; worst = Math.max(worst, late); if (late > 0) busy += late; last = now; }, 10);
  const start = performance.now();
  // When parsing starts (after the start gate and the listing), and when the last pass's links are resolved.
  let parseStart = 0, resolved = 0;
  app.metadata.on('index-progress', (p) => { if (p.active && p.total > 100 && !parseStart) parseStart = performance.now() - start; });
  app.metadata.on('resolved', () => { resolved = performance.now() - start; });
  await app.openDesktopWorkspace('$vault');
  const indicator = document.querySelector('.statusbar-index');
  await until(() => app.indexer?.booted && app.metadata.paths.length >= $notes && !app.metadata.indexProgress.active
    && app.metadata.pathsNeedingResolution().length === 0 && (!indicator || indicator.hidden), 600000);
  const idle = performance.now() - start;
  clearInterval(tick);
  await app.indexer.persist();
  const stored = await app.indexer.store.load();
  // Bytes as stored: a packed record's bytes or text, else its JSON.
  const size = (v) => v instanceof Uint8Array ? v.byteLength : typeof v === 'string' ? v.length : JSON.stringify(v ?? null).length;
  const bytes = (stored?.records ?? []).reduce((n, r) => n + size(r.cache) + size(r.terms) + (r.summary ? size(r.summary) : 0)
    + r.path.length + (r.title ?? '').length + 16, 0);
  console.log('BENCH cold_idle_ms ' + Math.round(idle) + ' parse_start_ms ' + Math.round(parseStart) + ' links_resolved_ms ' + Math.round(resolved)
    + ' main_thread_busy_ms ' + Math.round(busy) + ' longest_stall_ms ' + Math.round(worst)
    + ' worker ' + (window.__velkWorkerFallback ? 'fallback(' + window.__velkWorkerFallback + ')' : 'yes')
    + ' notes ' + app.metadata.paths.length + ' stored_bytes ' + bytes);
  await app.flushSession();
  await new Promise((r) => setTimeout(r, 2500));
});
JS
cat > "$dir/warm.js" <<'JS'
test('warm restart', async () => {
  const app = window.velkApp;
  const started = await window.__VELK_IPC__.invoke('process_started_ms');
  // Main-thread stalls from the restore's end until 4 s after the boot (a 10 ms timer's lateness),
  // and the index listeners and sidebar redraws over 10 ms that ran meanwhile.
  // Each gap over 40 ms is printed with the time of the timed calls inside it (methods of the
  // index's objects, the workspace and the sidebar, index listeners, timers, JSON.parse), by name.
  let worst = 0, last = performance.now(), watching = false;
  const calls = [], gaps = [];
  const tick = setInterval(() => {
    const now = performance.now(), late = now - last - 10;
    if (watching) { worst = Math.max(worst, late); if (late > 40) gaps.push([last, now]); }
    last = now;
  }, 10);
  const timedCall = (name, fn) => function (...a) { const t0 = performance.now(); try { return fn.apply(this, a); } finally { const d = performance.now() - t0; if (watching && d > 0.05) calls.push([t0, t0 + d, name]); } };
  const timeMethods = (obj, label) => {
    const names = new Set();
    for (let p = obj && Object.getPrototypeOf(obj); p && p !== Object.prototype; p = Object.getPrototypeOf(p))
      for (const n of Object.getOwnPropertyNames(p)) if (n !== 'constructor' && typeof Object.getOwnPropertyDescriptor(p, n).value === 'function') names.add(n);
    for (const n of names) obj[n] = timedCall(label + '.' + n, obj[n]);
  };
  const site = () => (new Error().stack || '').split('\n').slice(2, 4).map((l) => l.replace(/@.*\//, '@')).join(' < ');
  const st = window.setTimeout;
  window.setTimeout = (fn, ms, ...a) => st(typeof fn === 'function' ? timedCall('timer ' + site(), fn) : fn, ms, ...a);
  JSON.parse = timedCall('JSON.parse', JSON.parse);
  const on = app.metadata.on.bind(app.metadata);
  for (const [event, set] of app.metadata.listeners) for (const l of [...set]) { set.delete(l); on(event, timedCall('on ' + event, l)); }
  timeMethods(app.metadata, 'metadata'); timeMethods(app.sidebar, 'sidebar'); timeMethods(app.searchIndex, 'search');
  await until(() => app.indexer?.lastRestore && app.indexer.lastRestore.records > 0, 60000);
  const ready = performance.timeOrigin + performance.now();
  watching = true; last = performance.now();
  timeMethods(app.indexer.vault, 'vault'); timeMethods(app.indexer, 'indexer'); timeMethods(app.workspaces?.current, 'workspace');
  await until(() => app.indexer.booted && !app.metadata.indexProgress.active, 60000);
  await new Promise((r) => setTimeout(r, 4000));
  clearInterval(tick);
  const r = app.indexer.lastRestore;
  console.log('BENCH warm_ready_from_exec_ms ' + Math.round(ready - started) + ' restore_ms ' + Math.round(r.ms)
    + ' records ' + r.records + ' resolutions_reused ' + r.reused + ' parsed_after_restore ' + app.metadata.parsedSinceRestore
    + ' longest_stall_after_restore_ms ' + Math.round(worst));
  for (const [a, b] of gaps) {
    const by = new Map();
    for (const [s, e, n] of calls) if (s < b && e > a) by.set(n, (by.get(n) || 0) + Math.min(e, b) - Math.max(s, a));
    const inside = [...by].filter(([, v]) => v >= 3).sort((x, y) => y[1] - x[1]).slice(0, 6).map(([n, v]) => n + ' ' + Math.round(v));
    console.log('BENCH warm_gap_ms ' + Math.round(b - a - 10) + ' at ' + Math.round(a - (ready - performance.timeOrigin)) + ' ms after the restore: ' + (inside.join(', ') || 'no timed call'));
  }
  // The stored index's two reads again, each alone, once things are quiet: what the database costs.
  await new Promise((r) => setTimeout(r, 3000));
  const timed = async (read) => { const t0 = performance.now(); await read(); return Math.round(performance.now() - t0); };
  const reads = [];
  for (let i = 0; i < 2; i++) {
    reads.push('records ' + await timed(() => app.indexer.store.load()) + ' resolutions ' + await timed(() => app.indexer.store.loadResolutions()));
  }
  console.log('BENCH warm_reads_ms ' + reads.join(' | '));
});
JS

run() { dbus-run-session -- "${VELK_BIN:-$velk_test}" --run-tests="$1" 2>&1 | grep -E 'BENCH|^FAIL|passed, ' | sed 's/.*CONSOLE [A-Z]* //' || true; }
run "$dir/cold.js"
run "$dir/warm.js"
target=$(grep -rhoE '\[\[Note [0-9]+\]\]' "$vault" | sort | uniq -c | sort -rn | head -1 | awk '{print $2" "$3}')
start=$(date +%s%N)
files=$(rg -l --fixed-strings "$target" "$vault" | wc -l)
echo "BENCH peer rg_l_ms $(( ($(date +%s%N) - start) / 1000000 )) files $files"
