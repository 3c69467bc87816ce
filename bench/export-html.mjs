// Exporting a generated 5 MB note as HTML with styles, as the export command does, through
// the test build's save folder: the time from the command to the written file, and the
// peak summed resident memory (ΣHWM) of the process tree, also as it stood with the note open
// just before the export. Beside it, in the same run,
// `pandoc -s -t html5` on the same note under `/usr/bin/time -v` (wall time, peak RSS).
// Run (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" node bench/export-html.mjs [runs]
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { note } from './large-note.mjs';
import { tree, usage } from './process-tree.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 3);
const NOTE_BYTES = 5 * 1024 * 1024;
const LIMIT_MS = 180_000;

const probe = `
test('export html', async () => {
  const app = window.velkApp;
  await until(() => app.doc && app.doc.loaded && app.view && app.view.state.doc.length > 0, 120000);
  await new Promise((r) => setTimeout(r, 2000));
  console.log('READY');
  await new Promise((r) => setTimeout(r, 500));
  const t = performance.now();
  const path = await app.exports.exportHtml(true);
  console.log('EXPORT_MS ' + Math.round(performance.now() - t) + ' ' + path);
  await until(async () => (await window.__VELK_IPC__.invoke('stat_file', { path: SIGNAL })) !== null, 60000);
});
`;

async function velkRun(dir, file) {
  const profile = mkdtempSync(join(dir, 'profile-'));
  const saves = join(profile, 'saves');
  mkdirSync(saves);
  const signal = join(profile, 'done');
  const probeFile = join(profile, 'probe.js');
  writeFileSync(probeFile, `const SIGNAL = ${JSON.stringify(signal)};\n${probe}`);
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(profile, 'd'), XDG_CONFIG_HOME: join(profile, 'c'), XDG_CACHE_HOME: join(profile, 'k'),
    VELK_TEST_SAVE_DIR: saves, LANG: 'en_US.UTF-8', LANGUAGE: 'en_US', NO_AT_BRIDGE: '1',
  };
  const child = spawn(join(root, 'build/velk'), [`--run-tests=${probeFile}`, file], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const started = Date.now();
  let result = null;
  let before = 0;
  while (Date.now() - started < LIMIT_MS) {
    await new Promise((r) => setTimeout(r, 100));
    if (!before && output.includes('READY')) before = usage(tree(child.pid)).hwm;
    const done = /EXPORT_MS (\d+) (.*)/.exec(output);
    if (!done) continue;
    const u = usage(tree(child.pid));
    const path = done[2].trim();
    result = { ms: Number(done[1]), hwm: u.hwm, before, bytes: existsSync(path) ? statSync(path).size : 0 };
    break;
  }
  writeFileSync(signal, '');
  await Promise.race([exited, new Promise((r) => setTimeout(r, 20_000))]);
  child.kill();
  rmSync(profile, { recursive: true, force: true });
  return result;
}

// pandoc under /usr/bin/time -v: wall time measured here, peak RSS from time's report.
function pandocRun(dir, file) {
  const out = join(dir, 'pandoc.html');
  const started = process.hrtime.bigint();
  const report = execFileSync('/bin/sh', ['-c', '/usr/bin/time -v pandoc -s -t html5 --metadata title=big -o "$1" "$2" 2>&1 >/dev/null', 'sh', out, file], { encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const hwm = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(report)?.[1] ?? 0);
  return { ms, hwm, bytes: existsSync(out) ? statSync(out).size : 0 };
}

const dir = mkdtempSync(join(tmpdir(), 'velk-export-html-'));
const file = join(dir, 'big-note.md');
writeFileSync(file, note(NOTE_BYTES));
const mb = (kb) => Math.round(kb / 1024);
const velk = [];
const pandoc = [];
for (let i = 0; i < runs; i++) {
  const v = await velkRun(dir, file);
  const p = pandocRun(dir, file);
  if (v) velk.push(v);
  pandoc.push(p);
  console.log(`run ${i + 1}: velk ${v ? `${v.ms} ms, ΣHWM ${mb(v.hwm)} MB (${mb(v.before)} MB with the note open, before the export), ${(v.bytes / 1048576).toFixed(1)} MB` : 'no result'}; `
    + `pandoc ${Math.round(p.ms)} ms, HWM ${mb(p.hwm)} MB, ${(p.bytes / 1048576).toFixed(1)} MB`);
}
rmSync(dir, { recursive: true, force: true });
if (velk.length) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const vms = median(velk.map((r) => r.ms)), pms = median(pandoc.map((r) => r.ms));
  const vh = Math.max(...velk.map((r) => r.hwm)), ph = Math.max(...pandoc.map((r) => r.hwm));
  console.log(`export.html (5 MB note): median ${vms} ms to the file, ΣHWM up to ${mb(vh)} MB`);
  console.log(`pandoc -s -t html5 (same note): median ${Math.round(pms)} ms, HWM up to ${mb(ph)} MB`);
  console.log(`ratios velk/pandoc: time ${(vms / pms).toFixed(2)}, memory ${(vh / ph).toFixed(2)}`);
}
