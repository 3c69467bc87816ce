// Opening a large note from the command line, as a user does: `velk FILE` with a generated
// 5 MB note and a fresh profile (language already chosen by the locale), timed from exec
// until the note is editable and the whole process tree has stayed under 0.5 cores for 5 s.
// Also the summed resident and peak memory of the tree at that point, and the keystroke-to-
// paint latency (p50/p95) in that note afterwards.
// Peers (the same 5 MB note on this machine, from the measurements): Debian's desktop
// text editors took 5.1 s (plain text view) to 44.6 s, one peaking at 2.2 GB. The keystroke
// figures sit beside bench/editor-paint.js (notes of 10k–1M characters).
// Run (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" node bench/open-note.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { note } from './large-note.mjs';
import { tree, usage } from './process-tree.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 3);
const NOTE_BYTES = 5 * 1024 * 1024;
const STILL_MS = 5000;
const STILL_CORES = 0.5;
const SAMPLE_MS = 250;
const LIMIT_MS = 120_000;
const TICKS = 100; // clock ticks per second on Linux

// The probe runs inside the page: it reports when the note is editable, waits until this
// script says the tree is still, then times typed characters to the next frame.
const probe = `
const ipc = window.__VELK_IPC__;
test('open note', async () => {
  const started = await ipc.invoke('process_started_ms');
  await until(() => window.velkApp.doc && window.velkApp.doc.loaded && window.velkApp.view && window.velkApp.view.state.doc.length > 0, 120000);
  console.log('EDITABLE_MS ' + Math.round(performance.timeOrigin + performance.now() - started));
  await until(async () => (await ipc.invoke('stat_file', { path: SIGNAL })) !== null, 120000);
  const view = window.velkApp.view;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  view.dispatch({ selection: { anchor: Math.floor(view.state.doc.length / 2) }, scrollIntoView: true });
  await frame(); await frame();
  const times = [];
  for (let i = 0; i < 60; i++) {
    const t = performance.now();
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: 'x' }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
    await frame();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  console.log('KEY_MS ' + times[Math.floor(times.length * 0.5)].toFixed(1) + ' ' + times[Math.floor(times.length * 0.95)].toFixed(1));
});
`;

async function run(dir, file) {
  const profile = mkdtempSync(join(dir, 'profile-'));
  const signal = join(profile, 'still');
  const probeFile = join(profile, 'probe.js');
  writeFileSync(probeFile, `const SIGNAL = ${JSON.stringify(signal)};\n${probe}`);
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(profile, 'd'),
    XDG_CONFIG_HOME: join(profile, 'c'),
    XDG_CACHE_HOME: join(profile, 'k'),
    LANG: 'en_US.UTF-8',
    LANGUAGE: 'en_US',
    NO_AT_BRIDGE: '1',
  };
  const execAt = Date.now();
  const child = spawn(process.env.VELK_TEST_BIN ?? join(root, 'build/velk-test'), [`--run-tests=${probeFile}`, file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));

  let last = null;
  let stillSince = null;
  let settled = null;
  while (Date.now() - execAt < LIMIT_MS) {
    await new Promise((r) => setTimeout(r, SAMPLE_MS));
    const now = Date.now();
    const pids = tree(child.pid);
    const u = usage(pids);
    if (last) {
      const cores = (u.ticks - last.ticks) / TICKS / ((now - last.at) / 1000);
      const editable = /EDITABLE_MS (\d+)/.exec(output);
      if (cores < STILL_CORES && editable) stillSince ??= last.at;
      else stillSince = null;
      if (stillSince !== null && now - stillSince >= STILL_MS) {
        settled = { ms: stillSince - execAt, editableMs: Number(editable[1]), rss: u.rss, hwm: u.hwm };
        break;
      }
    }
    last = { ...u, at: now };
  }
  writeFileSync(signal, '');
  await Promise.race([exited, new Promise((r) => setTimeout(r, 30_000))]);
  child.kill();
  const key = /KEY_MS ([\d.]+) ([\d.]+)/.exec(output);
  rmSync(profile, { recursive: true, force: true });
  return { settled, key: key ? { p50: Number(key[1]), p95: Number(key[2]) } : null };
}

const dir = mkdtempSync(join(tmpdir(), 'velk-open-note-'));
const file = join(dir, 'big-note.md');
writeFileSync(file, note(NOTE_BYTES));
const results = [];
for (let i = 0; i < runs; i++) {
  const r = await run(dir, file);
  results.push(r);
  const s = r.settled;
  console.log(
    s
      ? `run ${i + 1}: editable ${s.editableMs} ms, editable and still ${s.ms} ms, ΣRSS ${Math.round(s.rss / 1024)} MB, ΣHWM ${Math.round(s.hwm / 1024)} MB` +
          (r.key ? `, keystroke to paint p50 ${r.key.p50} ms p95 ${r.key.p95} ms` : '')
      : `run ${i + 1}: did not settle within ${LIMIT_MS / 1000} s`,
  );
}
rmSync(dir, { recursive: true, force: true });
const ok = results.map((r) => r.settled).filter(Boolean);
if (ok.length) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = median(ok.map((s) => Math.max(s.ms, s.editableMs)));
  const hwm = Math.round(Math.max(...ok.map((s) => s.hwm)) / 1024);
  console.log(`velk FILE (5 MB): median ${(ms / 1000).toFixed(2)} s to editable and still, ΣHWM up to ${hwm} MB (target ≤ 1.5 s, ≤ 500 MB)`);
  console.log('peers (same note, this machine): Debian desktop text editors 5.1 s (plain text view) to 44.6 s, one peaking at 2.2 GB');
}
