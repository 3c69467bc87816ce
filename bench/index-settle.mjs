// What keeps the program busy after a 10,000-note workspace is restored: one profile, a cold
// open that indexes and stores the folder, then a restart that restores it and is watched for
// 30 s. Per second it prints the process tree's CPU and RSS (sampled from /proc) beside the
// page's own view: main-thread busy time (a 10 ms timer's lateness summed), its longest task,
// the timers the page set in that second grouped by the function that set them, command
// channel calls by name, and the index's state (records still packed, parsing, dirty notes).
// Tasks over 50 ms are listed with the timer site that ran them when one is known.
// Usage (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" node bench/index-settle.mjs [notes=10000] [seconds=30]
// VELK_BIN=path runs another build; SETTLE_COLD_TREE=1 samples the tree during the cold open too;
// SETTLE_FIRST_SEARCH=word searches the restored index for that word as soon as it holds notes
// and prints that search's time and the time from the restore's start to its answer; the cold
// open prints its longest main-thread stall (a 10 ms timer's worst lateness).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { corpus, writeCorpus } from './links-corpus.mjs';
import { tree, usage } from './process-tree.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const notes = Number(process.argv[2] ?? 10_000);
const seconds = Number(process.argv[3] ?? 30);
// SETTLE_PROFILE=DIR keeps the profile there: a later run with the same DIR skips the cold open.
const kept = process.env.SETTLE_PROFILE;
const reuse = !!kept && existsSync(join(kept, 'vault'));
const dir = kept ?? mkdtempSync(join(tmpdir(), 'velk-settle-'));
const vault = join(dir, 'vault');
if (!reuse) writeCorpus(vault, corpus(notes));
const env = {
  ...process.env, XDG_DATA_HOME: join(dir, 'd'), XDG_CONFIG_HOME: join(dir, 'c'), XDG_CACHE_HOME: join(dir, 'k'),
  HOME: join(dir, 'home'), LANG: 'en_US.UTF-8', LANGUAGE: 'en_US', NO_AT_BRIDGE: '1',
};
mkdirSync(env.HOME, { recursive: true });

// Wraps the page's timers and command calls from the moment the test starts; each second's
// figures are logged as one JSON line.
const watch = `
const sites = new Map(), calls = new Map(), long = [];
const site = () => { const s = (new Error().stack || '').split('\\n').slice(2, 4).map((l) => l.replace(/@.*\\//, '@').replace(/\\?[^:]*/, '')).join(' < '); return s; };
let running = null;
const wrap = (fn, where) => function (...a) { const t0 = performance.now(); running = where; try { return fn.apply(this, a); } finally { const d = performance.now() - t0; if (d > 50) long.push(Math.round(d) + 'ms ' + where); running = null; } };
const st = window.setTimeout.bind(window), si = window.setInterval.bind(window);
window.setTimeout = (fn, ms, ...a) => { const w = site(); sites.set(w, (sites.get(w) || 0) + 1); return st(typeof fn === 'function' ? wrap(fn, w) : fn, ms, ...a); };
window.setInterval = (fn, ms, ...a) => { const w = 'interval ' + site(); sites.set(w, (sites.get(w) || 0) + 1); return si(typeof fn === 'function' ? wrap(fn, w) : fn, ms, ...a); };
const ipc = window.__VELK_IPC__, inv = ipc.invoke.bind(ipc);
ipc.invoke = (cmd, args) => { calls.set(cmd, (calls.get(cmd) || 0) + 1); return inv(cmd, args); };
const jp = JSON.parse;
JSON.parse = function (...a) { const t0 = performance.now(); try { return jp.apply(this, a); } finally { const d = performance.now() - t0; if (d > 20) long.push(Math.round(d) + 'ms JSON.parse of ' + (a[0]?.length ?? 0) + ' chars < ' + site()); } };
for (const type of ['velk:index-ready', 'velk:workspace-tree-refreshed', 'velk:workspace-fs-change']) {
  window.addEventListener(type, () => long.push('event ' + type), { capture: true });
}
let busy = 0, worst = 0, last = performance.now(), longest = 0;
si(() => { const now = performance.now(); const late = now - last - 10; if (late > 0) busy += late; worst = Math.max(worst, late); longest = Math.max(longest, late); if (late > 50) long.push(Math.round(late) + 'ms gap'); last = now; }, 10);
const report = (label) => {
  const app = window.velkApp, m = app.metadata;
  const top = [...sites].sort((a, b) => b[1] - a[1]).slice(0, 4).map(([k, v]) => v + '× ' + k);
  console.log('SETTLE ' + JSON.stringify({ t: label, busy: Math.round(busy), worst: Math.round(worst), packed: m.cache.packedCount,
    parsing: m.indexProgress.active, dirty: m.dirty.size, refreshing: !!app.indexer?.vault?.refreshing, task: app.indexer?.taskPhase,
    calls: Object.fromEntries(calls), timers: top, long: long.splice(0) }));
  busy = 0; worst = 0; sites.clear(); calls.clear();
};
`;

const cold = `${watch}
test('cold open', async () => {
  const app = window.velkApp;
  const start = performance.now();
  await app.openDesktopWorkspace(${JSON.stringify(vault)});
  let n = 0;
  const every = si(() => report('cold ' + (++n)), 1000);
  await until(() => app.indexer?.booted && app.metadata.paths.length >= ${notes} && !app.metadata.indexProgress.active
    && app.metadata.pathsNeedingResolution().length === 0, 600000);
  clearInterval(every);
  console.log('SETTLE cold idle ' + Math.round(performance.now() - start) + ' ms');
  console.log('SETTLE cold longest stall ' + Math.round(longest) + ' ms');
  await app.indexer.persist();
  await app.flushSession();
  await new Promise((r) => st(r, 2500));
});`;

// SETTLE_DROP=search|links|records (debugging memory): at the 15th second the page lets go of
// that structure, so the tree's RSS afterwards shows what it held.
const drop = process.env.SETTLE_DROP ?? '';
const warm = `${watch}
// The synchronous time of every method of the index's objects (an async one until its first
// await), summed per second: where the main thread goes after a restore.
const methodTime = new Map();
const timeMethods = (obj, label) => {
  if (!obj) return;
  const names = new Set();
  for (let p = Object.getPrototypeOf(obj); p && p !== Object.prototype && p !== Map.prototype; p = Object.getPrototypeOf(p))
    for (const n of Object.getOwnPropertyNames(p)) if (n !== 'constructor' && typeof Object.getOwnPropertyDescriptor(p, n).value === 'function') names.add(n);
  for (const n of names) {
    const fn = obj[n];
    obj[n] = function (...a) { const t0 = performance.now(); try { return fn.apply(this, a); } finally { const k = label + '.' + n; methodTime.set(k, (methodTime.get(k) || 0) + performance.now() - t0); } };
  }
};
test('restored', async () => {
  const app = window.velkApp, m = app.metadata, ix = app.searchIndex;
  const reportMethods = () => {
    const top = [...methodTime].filter(([, v]) => v >= 20).sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, v]) => k + ' ' + Math.round(v));
    if (top.length) console.log('SETTLE methods ' + top.join(', '));
    methodTime.clear();
  };
  timeMethods(app.indexer, 'indexer'); timeMethods(app.indexer?.store, 'store'); timeMethods(m, 'metadata');
  // The search index's methods are timed only after the first search: a wrapper around each
  // call would weigh on a search that calls one per hit.
  const firstSearch = ${JSON.stringify(process.env.SETTLE_FIRST_SEARCH ?? '')};
  if (!firstSearch) timeMethods(ix, 'search');
  timeMethods(app.indexer?.vault, 'vault'); timeMethods(app.indexer?.queue, 'queue');
  timeMethods(app.workspaces?.current ?? null, 'workspace');
  if (${JSON.stringify(process.env.SETTLE_FIRST_SEARCH ?? '')}) {
    // The first search as soon as the restored index holds notes: how long it takes to answer
    // (a search during the postings rebuild finishes it first).
    while (!(ix.size > 0)) await new Promise((r) => st(r, 5));
    const at = performance.now(), pending = ix.pendingRebuild;
    const found = ix.search(${JSON.stringify(process.env.SETTLE_FIRST_SEARCH ?? '')});
    const answered = performance.now();
    console.log('SETTLE first search ' + Math.round(answered - at) + ' ms at ' + Math.round(at) + ' ms after page start, ' + ix.size + ' notes, rebuild pending ' + pending + ', ' + (found.hits?.length ?? found.total ?? JSON.stringify(found).length) + ' hits');
    // From the start of the stored index's read to that answer (the restore's own end comes later).
    await until(() => app.indexer.lastRestore, 60000);
    console.log('SETTLE restore to first answer ' + Math.round(answered - app.indexer.lastRestore.at) + ' ms (restore ' + Math.round(app.indexer.lastRestore.ms) + ' ms, ' + app.indexer.lastRestore.records + ' records)');
    timeMethods(ix, 'search');
  }
  for (let s = 1; s <= ${seconds}; s++) {
    await new Promise((r) => st(r, 1000));
    report('warm ' + s);
    reportMethods();
    if (s === 12) {
      let terms = 0, chars = 0; for (const t of ix?.docTerms?.values() ?? []) { terms += t.length; for (const x of t) chars += x.length; }
      let postings = 0; for (const l of ix?.postings?.values() ?? []) postings += l.length;
      let resolved = 0; for (const r of Object.values(m.resolvedLinks)) resolved += Object.keys(r).length;
      let back = 0; for (const b of m.backlinks.values()) back += b.size;
      console.log('SETTLE sizes ' + JSON.stringify({ notes: m.paths.length, packed: m.cache.packedCount, terms, termChars: chars,
        tokens: ix?.postings?.size, postings, resolved, backlinks: back }));
    }
    if (s === 15 && ${JSON.stringify(drop)}) {
      const what = ${JSON.stringify(drop)};
      if (what === 'search') { ix.docTerms.clear(); ix.postings.clear(); ix.titles.clear(); }
      if (what === 'links') { m.resolvedLinks = {}; m.unresolvedLinks = {}; m.backlinks.clear(); m.resolutionStamps.clear(); }
      if (what === 'records') m.cache.clear();
      // Memory of 10,000 link-count tables keyed by note paths: plain objects or Maps.
      if (what === 'objects' || what === 'maps') {
        const names = Array.from({ length: 10000 }, (_, i) => 'x' + i + '/Other ' + i + '.md');
        window.__keep = Array.from({ length: 10000 }, (_, i) => {
          const t = what === 'maps' ? new Map() : {};
          for (let k = 0; k < 19; k++) { const key = names[(i * 7919 + k * 104729) % 10000]; if (what === 'maps') t.set(key, 1); else t[key] = 1; }
          return t;
        });
      }
      console.log('SETTLE dropped ' + what);
    }
  }
});`;

async function run(name, probe, sample) {
  const file = join(dir, `${name}.js`);
  writeFileSync(file, probe);
  const velk = process.env.VELK_BIN ?? process.env.VELK_TEST_BIN ?? join(root, 'build/velk-test');
  const child = spawn('dbus-run-session', ['--', velk, `--run-tests=${file}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let rest = '';
  const onData = (d) => {
    rest += d;
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const l of lines) if (/SETTLE|FAIL|passed, /.test(l)) console.log(l.replace(/.*CONSOLE [A-Z]* /, '').replace(/^SETTLE /, ''));
  };
  child.stdout.on('data', onData);
  child.stderr.on('data', onData);
  const started = Date.now();
  let previous = { ticks: 0 };
  const timer = sample ? setInterval(() => {
    const u = usage(tree(child.pid));
    console.log(`tree ${((Date.now() - started) / 1000).toFixed(0)} s: cpu ${((u.ticks - previous.ticks) / 100).toFixed(2)} cores, rss ${Math.round(u.rss / 1024)} MB, peak ${Math.round(u.hwm / 1024)} MB`);
    previous = u;
    if (Math.round((Date.now() - started) / 1000) % 5 === 0) {
      const parts = tree(child.pid).map((pid) => {
        try {
          const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
          const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
          const cpu = (Number(f[11]) + Number(f[12])) / 100;
          const status = readFileSync(`/proc/${pid}/status`, 'utf8');
          const kb = (k) => Number(new RegExp(`${k}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
          return `${comm} ${Math.round(kb('VmRSS') / 1024)} (anon ${Math.round(kb('RssAnon') / 1024)}, ${cpu.toFixed(1)} CPU-s)`;
        } catch { return ''; }
      }).filter((x) => !/^(dbus|bwrap|xdg)|^ /.test(x) && x);
      console.log('  per process MB (CPU-s so far): ' + parts.join(', '));
    }
  }, 1000) : null;
  await new Promise((resolve) => child.on('exit', resolve));
  if (timer) clearInterval(timer);
}

if (!reuse) await run('cold', cold, !!process.env.SETTLE_COLD_TREE);
await run('warm', warm, true);
if (!kept) rmSync(dir, { recursive: true, force: true });
