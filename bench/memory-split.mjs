// Which process of the tree holds what, 10 s after start with a small note: per process its
// RSS, PSS (shared pages counted once across all processes that map them), anonymous memory
// (heaps: JavaScript, the renderer's, malloc) and the file-backed part (libraries, fonts,
// caches mapped from disk), from /proc/<pid>/smaps_rollup. Each launch gets a fresh profile,
// its own Xvfb and session bus, as in bench/startup-peers.sh.
// Run: node bench/memory-split.mjs [rounds=3] [at-ms=10000]
//   VELK_BINS=before=PATH,after=PATH puts builds side by side (interleaved rounds);
//   PEERS=ghostwriter,zim adds peers (same note).
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { note } from './large-note.mjs';
import { sessionPids } from './process-tree.mjs';

const rounds = Number(process.argv[2] ?? 3);
const AT_MS = Number(process.argv[3] ?? 10_000);
const builds = (process.env.VELK_BINS ?? `velk=${join(process.cwd(), 'build/velk-test')}`).split(',').map((pair) => pair.split('='));
const peers = (process.env.PEERS ?? '').split(',').filter(Boolean);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function kind(pid, programPid) {
  const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  if (pid === programPid) return 'UI';
  if (comm.startsWith('WebKitWebProces')) return 'web';
  if (comm.startsWith('WebKitNetworkPr')) return 'network';
  return comm;
}

function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  return { rss: kb('Rss'), pss: kb('Pss'), anon: kb('Anonymous'), pssFile: kb('Pss_File'), pssAnon: kb('Pss_Anon') };
}

async function launch(display, bin, args) {
  const home = mkdtempSync(join(tmpdir(), 'velk-mem-'));
  const env = { HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CONFIG_HOME: join(home, 'c'), XDG_CACHE_HOME: join(home, 'k'), XDG_STATE_HOME: join(home, 's'), XDG_RUNTIME_DIR: join(home, 'r'), LANG: 'en_US.UTF-8', LANGUAGE: 'en_US', GSETTINGS_BACKEND: 'memory', QTWEBENGINE_DISABLE_SANDBOX: '1' };
  for (const k of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'XDG_RUNTIME_DIR']) mkdirSync(env[k], { recursive: true, mode: 0o700 });
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  const address = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
  const child = spawn(bin, args, { env: { ...process.env, ...env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: address }, stdio: 'ignore', detached: true });
  await sleep(AT_MS);
  const rows = new Map();
  for (const pid of sessionPids([child.pid, bus.pid])) {
    try {
      const k = kind(pid, child.pid);
      const r = rollup(pid);
      const row = rows.get(k) ?? { rss: 0, pss: 0, anon: 0, pssFile: 0, pssAnon: 0 };
      for (const f of Object.keys(row)) row[f] += r[f];
      rows.set(k, row);
    } catch {
      // gone meanwhile
    }
  }
  for (const pid of sessionPids([child.pid, bus.pid])) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone
    }
  }
  await sleep(500);
  rmSync(home, { recursive: true, force: true });
  return rows;
}

const xvfb = spawn('Xvfb', [':117', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
await sleep(800);
const base = mkdtempSync(join(tmpdir(), 'velk-mem-note-'));
const file = join(base, 'note.md');
writeFileSync(file, note(3500));
const programs = [...builds.map(([name, bin]) => ({ name, bin, args: [file] })), ...peers.map((p) => ({ name: p, bin: p, args: [file] }))];
const all = new Map();
const loads = [];
try {
  for (let round = 0; round < rounds; round++) {
    loads.push(loadavg()[0]);
    for (const p of programs) {
      const rows = await launch(':117', p.bin, p.args);
      for (const [k, row] of rows) {
        const key = `${p.name}|${k}`;
        all.set(key, [...(all.get(key) ?? []), row]);
      }
    }
  }
} finally {
  xvfb.kill();
  rmSync(base, { recursive: true, force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const mb = (kb) => (kb / 1024).toFixed(0);
console.log(`${new Date().toISOString()}, at ${AT_MS} ms, ${rounds} rounds, load average at round starts ${loads.map((l) => l.toFixed(1)).join(' ')}`);
console.log('| program | process | RSS (MB) | PSS (MB) | of it anonymous (MB) | of it file-backed (MB) |');
console.log('| --- | --- | ---: | ---: | ---: | ---: |');
for (const [key, rows] of all) {
  const [program, process_] = key.split('|');
  const m = (f) => mb(median(rows.map((r) => r[f])));
  console.log(`| ${program} | ${process_} | ${m('rss')} | ${m('pss')} | ${m('pssAnon')} | ${m('pssFile')} |`);
}
