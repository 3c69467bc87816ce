// Start-up side by side with the Markdown and note editors Debian ships, as a new user meets
// them: each program opens the same generated note on a private Xvfb with a fresh profile and
// its own session bus, in alternating rounds. Per program and note it reports (medians):
// - exec → first frame of the main window with its content (screen grabs: the program's
//   largest mapped window shows text, not a blank or uniform surface);
// - exec → settled: the later of the last screen change (beyond a blinking caret) and the end
//   of the tree's last busy stretch (over 0.1 cores in a half-second window), once the screen
//   then stays unchanged and the tree idle for 1.5 s; work that goes on after the screen has
//   stopped changing (indexing) counts until it ends;
// - CPU-seconds of the tree until settled;
// - summed RSS of the tree at 10 s, and its peak over the first 10 s.
// Velk also restores a workspace of 10,000 notes with one note open (no argument given).
// Run: bench/startup-peers.sh [rounds] [big-rounds]   (installs the peers when missing)
// BENCH_ONLY=velk,zim limits the rows; VELK_BINS=before=PATH,after=PATH compares builds;
// BENCH_SPLIT=1 prints each launch's CPU by process (UI, web, network, other) until the first
// frame with content and from it until settled.
// BENCH_IDLE=1 keeps each launch open to at least 25 s and adds the tree's CPU from 15 to 25 s
// (cores) and how many of the screen grabs in that window differ from the one before, a
// caret's blink included.
// BENCH_GTK_SETTINGS='gtk-cursor-blink=false' writes those lines (`;`-separated) into each fresh
// profile's gtk-3.0/settings.ini, as a desktop's settings would set them.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { closeSync, cpSync, existsSync, mkdirSync, openSync, mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { note } from './large-note.mjs';
import { sessionPids, usage } from './process-tree.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const velk = process.env.VELK_BIN ?? process.env.VELK_TEST_BIN ?? join(root, 'build/velk-test');
const rounds = Number(process.argv[2] ?? 7);
const bigRounds = Number(process.argv[3] ?? 3);
const only = process.env.BENCH_ONLY ? process.env.BENCH_ONLY.split(',') : null; // names of rows
const TICKS = 100;
const STILL_MS = 1500;
const IDLE_CORES = 0.1;
const BUSY_WINDOW_MS = 500;
const RSS_AT_MS = 10_000;
const LIMIT_MS = Number(process.env.BENCH_LIMIT_MS ?? 40_000);
const IDLE = process.env.BENCH_IDLE ? { from: 15_000, to: 25_000, every: 250 } : null;
const CARET_PIXELS = 2000; // smaller changes are a blinking caret or a fading scroll bar
const CONTENT_COLOURS = 24; // antialiased text gives many shades; a blank surface has one
const SCREEN = { w: 1280, h: 800 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = xs.filter((x) => x != null).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : null;
};

// ---- The private display and the screen grabs ------------------------------------------

async function startDisplay() {
  for (let n = 90; n < 140; n++) {
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', `${SCREEN.w}x${SCREEN.h}x24`, '-br', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const exited = new Promise((r) => xvfb.on('exit', () => r(true)));
    const ok = await Promise.race([exited.then(() => false), sleep(700).then(() => true)]);
    if (ok) return { display: `:${n}`, stop: () => xvfb.kill() };
  }
  throw new Error('no free display');
}

// One grab of the root window as 24-bit colours (xwd's Z-pixmap, 24 or 32 bits a pixel).
function grab(display) {
  const out = spawnSync('xwd', ['-root', '-silent', '-display', display], { maxBuffer: 64 << 20 });
  if (out.status !== 0 || !out.stdout.length) return null;
  const b = out.stdout;
  const headerSize = b.readUInt32BE(0);
  const width = b.readUInt32BE(16);
  const height = b.readUInt32BE(20);
  const bpp = b.readUInt32BE(44);
  const stride = b.readUInt32BE(48);
  const ncolors = b.readUInt32BE(76);
  if (bpp !== 32 && bpp !== 24) throw new Error(`xwd gave ${bpp} bits per pixel`);
  const start = headerSize + ncolors * 12;
  const bytes = bpp / 8;
  const px = new Uint32Array(width * height);
  for (let y = 0; y < height; y++) {
    let o = start + y * stride;
    for (let x = 0; x < width; x++, o += bytes) px[y * width + x] = b[o] | (b[o + 1] << 8) | (b[o + 2] << 16);
  }
  return { width, height, stride: width, px };
}

function changedPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.px.length; i++) if (a.px[i] !== b.px[i]) n++;
  return n;
}

// The largest mapped top-level window on the display (one program runs there at a time).
function mainWindow(display) {
  const run = (args) => spawnSync('xwininfo', ['-display', display, ...args], { encoding: 'utf8' }).stdout ?? '';
  let best = null;
  for (const line of run(['-root', '-children']).split('\n')) {
    const m = /^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\S+$/.exec(line);
    if (!m) continue;
    const w = { id: m[1], w: Number(m[2]), h: Number(m[3]), x: Number(m[4]), y: Number(m[5]) };
    if (w.w < 300 || w.h < 200 || (best && w.w * w.h <= best.w * best.h)) continue;
    if (/Map State: IsViewable/.test(run(['-id', w.id, '-stats']))) best = w;
  }
  return best;
}

function colourCount(shot, win, cap) {
  const seen = new Set();
  const x0 = Math.max(0, win.x);
  const y0 = Math.max(0, win.y);
  const x1 = Math.min(shot.width, win.x + win.w);
  const y1 = Math.min(shot.height, win.y + win.h);
  for (let y = y0; y < y1; y += 1) {
    const row = y * shot.stride;
    for (let x = x0; x < x1; x += 1) {
      seen.add(shot.px[row + x] & 0xffffff);
      if (seen.size >= cap) return seen.size;
    }
  }
  return seen.size;
}

// ---- The process tree -------------------------------------------------------------------


// CPU ticks of the tree, counting children that already exited (reaped into cutime/cstime),
// in all and by kind of process: the program's own (UI), WebKit's web and network processes,
// and the rest (the bus and what it starts).
const KINDS = ['ui', 'web', 'network', 'other'];
function kindOf(comm, pid, programPid) {
  if (pid === programPid) return 'ui';
  if (comm.startsWith('WebKitWebProces')) return 'web';
  if (comm.startsWith('WebKitNetworkPr')) return 'network';
  return 'other';
}
function ticksWithReaped(pids, programPid) {
  let ticks = 0;
  const byKind = Object.fromEntries(KINDS.map((k) => [k, 0]));
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const n = Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
      ticks += n;
      byKind[kindOf(stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), pid, programPid)] += n;
    } catch {
      // gone meanwhile
    }
  }
  return { ticks, byKind };
}
const splitText = (from, to) => KINDS.map((k) => `${k} ${((to.byKind[k] - (from?.byKind[k] ?? 0)) / TICKS).toFixed(2)}`).join(', ');

// ---- One launch -------------------------------------------------------------------------

let running = []; // sessions of the launch in progress, ended if the benchmark is stopped
function endSessions(sids) {
  for (const pid of sessionPids(sids)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
  }
}

async function launch(display, program, args, env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  const address = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
  const t0 = performance.now();
  const log = join(env.HOME, 'launch.log');
  const logFd = openSync(log, 'w');
  const child = spawn(program, args, {
    env: { ...process.env, ...env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', logFd, logFd],
    detached: true,
  });
  closeSync(logFd);
  running = [child.pid, bus.pid];
  const pidsOf = () => sessionPids(running);
  let prev = null;
  let lastChange = 0;
  let lastBusy = 0;
  let firstContent = null;
  let peak = 0;
  let rssAt10 = null;
  const samples = []; // { t, ticks }
  const shots = []; // { t, changed }: pixels changed since the grab before
  let settled = null;
  while (performance.now() - t0 < LIMIT_MS) {
    const t = performance.now() - t0;
    const pids = pidsOf();
    const u = usage(pids);
    const { ticks, byKind } = ticksWithReaped(pids, child.pid);
    samples.push({ t, ticks, byKind });
    const before = samples.findLast((s) => s.t <= t - BUSY_WINDOW_MS);
    if (before && (ticks - before.ticks) / TICKS / ((t - before.t) / 1000) >= IDLE_CORES) lastBusy = t;
    if (t <= RSS_AT_MS) peak = Math.max(peak, u.rss);
    if (rssAt10 === null && t >= RSS_AT_MS) rssAt10 = u.rss;
    const shot = grab(display);
    if (shot) {
      const changed = prev ? changedPixels(prev, shot) : 0;
      if (prev) shots.push({ t, changed });
      if (changed > CARET_PIXELS) lastChange = t;
      if (process.env.BENCH_DEBUG) console.log(`  ${Math.round(t)} ms: ${changed} pixels changed, ${ticks} ticks (${KINDS.map((k) => `${k} ${byKind[k]}`).join(', ')}), ${Math.round(u.rss / 1024)} MB`);
      prev = shot;
      if (firstContent === null) {
        const win = mainWindow(display);
        if (win && colourCount(shot, win, CONTENT_COLOURS) >= CONTENT_COLOURS) firstContent = t;
      }
    }
    const quiet = Math.max(lastChange, lastBusy);
    if (settled === null && firstContent !== null && t - quiet >= STILL_MS) {
      const from = samples.find((s) => s.t >= quiet) ?? samples[0];
      const cores = (ticks - from.ticks) / TICKS / ((t - from.t) / 1000);
      if (cores < IDLE_CORES) settled = { ms: quiet, cpu: from.ticks / TICKS, at: from };
    }
    if (settled && rssAt10 !== null) break;
    await sleep(20);
  }
  let idle = null;
  if (IDLE && firstContent !== null) {
    // The idle tree: CPU and screen changes from 15 to 25 s, sampled on in the launch's loop
    // when it ended earlier.
    let last = prev;
    while (performance.now() - t0 < IDLE.to) {
      await sleep(IDLE.every);
      const t = performance.now() - t0;
      samples.push({ t, ...ticksWithReaped(pidsOf(), child.pid) });
      const shot = grab(display);
      if (shot && last) shots.push({ t, changed: changedPixels(last, shot) });
      last = shot ?? last;
    }
    const from = samples.find((x) => x.t >= IDLE.from);
    const to = samples.findLast((x) => x.t <= IDLE.to);
    const window = shots.filter((x) => x.t >= IDLE.from && x.t <= IDLE.to);
    if (from && to && to.t > from.t)
      idle = { cores: (to.ticks - from.ticks) / TICKS / ((to.t - from.t) / 1000), changes: window.filter((x) => x.changed > 0).length, grabs: window.length };
  }
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
  await sleep(100);
  endSessions(running);
  running = [];
  await sleep(300);
  if (firstContent === null) console.log(`  ${program} showed nothing; its output ends:\n${readFileSync(log, 'utf8').slice(-1500)}`);
  if (process.env.BENCH_SPLIT && settled) {
    // CPU-s by process until the first frame with content, and from it until settled.
    const first = samples.find((s) => s.t >= firstContent);
    console.log(`  CPU until first frame: ${splitText(null, first)}; first frame → settled: ${splitText(first, settled.at)}`);
  }
  return { first: firstContent, settled: settled?.ms ?? null, cpu: settled?.cpu ?? null, rss: rssAt10, peak, ...(idle ? { idle } : {}) };
}

// ---- The programs -----------------------------------------------------------------------

function freshProfile(base) {
  const home = mkdtempSync(join(base, 'home-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_RUNTIME_DIR: mkdtempSync(join(base, 'run-')),
    LANG: 'en_US.UTF-8',
    LANGUAGE: 'en_US',
    GSETTINGS_BACKEND: 'memory',
    QTWEBENGINE_DISABLE_SANDBOX: '1', // the Qt peer's web engine refuses to run as root otherwise
  };
  for (const k of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) mkdirSync(env[k], { recursive: true });
  if (process.env.BENCH_GTK_SETTINGS) {
    mkdirSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
    const lines = process.env.BENCH_GTK_SETTINGS.split(';').join('\n');
    writeFileSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), `[Settings]\n${lines}\n`);
  }
  return env;
}

// Each row: how the program opens the note file `file` (Markdown) or its Zim page.
// VELK_BINS=before=/tmp/a/velk,after=build/velk-test puts several builds of velk side by side.
const velkBuilds = process.env.VELK_BINS
  ? process.env.VELK_BINS.split(',').map((pair) => pair.split('='))
  : [['velk', velk]];
const PROGRAMS = [
  ...velkBuilds.map(([name, bin]) => ({ name, bin, args: (n) => [n.md] })),
  { name: 'gnome-text-editor', bin: 'gnome-text-editor', args: (n) => ['--standalone', n.md] },
  { name: 'ghostwriter', bin: 'ghostwriter', args: (n) => [n.md] },
  { name: 'apostrophe', bin: 'apostrophe', args: (n) => [n.md] },
  { name: 'zim', bin: 'zim', args: (n) => ['--standalone', n.notebook, 'Note'] },
  // Not a peer: one bare web view showing the note's text, the floor for any WebKitGTK program.
  ...(existsSync(join(root, 'build/bench/bare_webview'))
    ? [{ name: 'bare WebKitGTK view', bin: join(root, 'build/bench/bare_webview'), args: (n) => [n.md] }]
    : []),
];

function writeNote(dir, text) {
  mkdirSync(dir, { recursive: true });
  const md = join(dir, 'note.md');
  writeFileSync(md, text);
  const notebook = join(dir, 'notebook');
  mkdirSync(notebook, { recursive: true });
  writeFileSync(join(notebook, 'notebook.zim'), '[Notebook]\nname=Bench\nversion=0.4\n');
  writeFileSync(join(notebook, 'Note.txt'), `Content-Type: text/x-zim-wiki\nWiki-Format: zim 0.4\n\n${text}`);
  return { md, notebook };
}

// A profile whose session restores a workspace of 10,000 notes with one note open.
function prepareWorkspace(base) {
  const env = freshProfile(base);
  const vault = join(base, 'vault');
  for (let f = 0; f < 100; f++) {
    const folder = join(vault, `folder-${String(f).padStart(3, '0')}`);
    mkdirSync(folder, { recursive: true });
    for (let n = 0; n < 100; n++)
      writeFileSync(join(folder, `note-${n}.md`), `# Note ${f}.${n}\n\nSome text with a [[link-${n}]] and #tag${f}.\n\n${note(3500 - 60)}`);
  }
  const prepare = join(base, 'prepare.js');
  writeFileSync(
    prepare,
    `test('open the workspace and a note', async () => {
  const app = window.velkApp;
  const workspace = await app.openDesktopWorkspace(${JSON.stringify(vault)});
  await until(async () => (await workspace.tree()).children.length === 100, 60000);
  const doc = await app.docs.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'folder-050/note-50.md' });
  if (app.activate) await app.activate(doc); else app.docs.activeId = doc.id;
  // A restored workspace is one whose index was built and stored: wait for the index to idle.
  await until(() => app.indexer?.booted && app.metadata.paths.length >= 10000 && !app.metadata.indexProgress.active
    && app.metadata.pathsNeedingResolution().length === 0, 170000);
  await app.indexer.persist();
  await app.flushSession();
  await new Promise((resolve) => setTimeout(resolve, 3000));
});`,
  );
  const out = spawnSync('dbus-run-session', ['--', 'xvfb-run', '-a', '-s', `-screen 0 ${SCREEN.w}x${SCREEN.h}x24`, velk, `--run-tests=${prepare}`], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 240_000,
  });
  if (!/1 passed, 0 failed/.test(out.stdout ?? '')) throw new Error(`preparing the workspace failed:\n${out.stdout}\n${out.stderr}`);
  return env;
}

function copyProfile(base, profile) {
  const env = freshProfile(base);
  cpSync(profile.HOME, env.HOME, { recursive: true });
  return env;
}

// ---- Main -------------------------------------------------------------------------------

const base = mkdtempSync(join(tmpdir(), 'velk-startup-peers-'));
const { display, stop } = await startDisplay();
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    endSessions(running);
    stop();
    rmSync(base, { recursive: true, force: true });
    process.exit(130);
  });
}
const results = new Map(); // "program|case" → runs
const record = (key, r) => {
  if (!results.has(key)) results.set(key, []);
  results.get(key).push(r);
};
const loads = [];
try {
  const small = writeNote(join(base, 'small'), note(3500));
  const big = writeNote(join(base, 'big'), note(5 * 1024 * 1024));
  const programs = PROGRAMS.filter((p) => !only || only.includes(p.name));
  const workspace = !only || only.includes('velk-workspace') ? prepareWorkspace(base) : null;
  const cases = [['3.5 KB note', small, rounds], ['5 MB note', big, bigRounds]];
  for (const [label, files, n] of cases) {
    for (let round = 0; round < n; round++) {
      loads.push(loadavg()[0]);
      for (const p of programs) {
        const r = await launch(display, p.bin, p.args(files), freshProfile(base));
        record(`${p.name}|${label}`, r);
        console.log(`${label} round ${round + 1} ${p.name}: ${JSON.stringify(r)}`);
      }
      // Every build of velk restores a copy of the same prepared profile.
      for (const [name, bin] of workspace && label === '3.5 KB note' ? velkBuilds : []) {
        const r = await launch(display, bin, [], copyProfile(base, workspace));
        record(`${name}|10,000-note workspace`, r);
        console.log(`workspace round ${round + 1} ${name}: ${JSON.stringify(r)}`);
      }
    }
  }
} finally {
  stop();
  rmSync(base, { recursive: true, force: true });
}

const fmtS = (ms) => (ms == null ? 'n/a' : (ms / 1000).toFixed(2));
const lines = [
  `| program | case | first frame with content (s) | settled (s) | CPU until settled (CPU-s) | tree RSS at 10 s (MB) | peak RSS (MB) | runs |`,
  '| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |',
];
for (const [key, runs] of results) {
  const [program, label] = key.split('|');
  const mb = (kb) => (kb == null ? 'n/a' : Math.round(kb / 1024));
  lines.push(
    `| ${program} | ${label} | ${fmtS(median(runs.map((r) => r.first)))} | ${fmtS(median(runs.map((r) => r.settled)))} | ` +
      `${median(runs.map((r) => r.cpu))?.toFixed(2) ?? 'n/a'} | ${mb(median(runs.map((r) => r.rss)))} | ${mb(median(runs.map((r) => r.peak)))} | ${runs.length} |`,
  );
}
if (IDLE) {
  lines.push('', '| program | case | idle tree, 15–25 s (cores) | screen grabs that changed, 15–25 s |', '| --- | --- | ---: | ---: |');
  for (const [key, runs] of results) {
    const [program, label] = key.split('|');
    const idle = runs.map((r) => r.idle).filter(Boolean);
    const cores = median(idle.map((i) => i.cores));
    const changed = median(idle.map((i) => i.changes));
    lines.push(`| ${program} | ${label} | ${cores?.toFixed(3) ?? 'n/a'} | ${changed ?? 'n/a'} of ${median(idle.map((i) => i.grabs)) ?? 'n/a'} |`);
  }
}
console.log('');
console.log(`${new Date().toISOString()}, ${cpus().length} cores (${cpus()[0].model}), load average at round starts: median ${median(loads).toFixed(2)}, max ${Math.max(...loads).toFixed(2)}`);
console.log(lines.join('\n'));
