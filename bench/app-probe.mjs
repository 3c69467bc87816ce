// Runs the test build with an in-app probe script in a profile of its own and watches its
// output and process tree until the probe reports its result.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tree, usage } from './process-tree.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

/** An in-app test around `body`: the note opened from the command line, settled, 'READY' logged. */
export function openNoteProbe(name, body) {
  return `
test(${JSON.stringify(name)}, async () => {
  const app = window.velkApp;
  await until(() => app.doc && app.doc.loaded && app.view && app.view.state.doc.length > 0, 120000);
  await new Promise((r) => setTimeout(r, 2000));
  console.log('READY');
  await new Promise((r) => setTimeout(r, 500));
${body}
  await until(async () => (await window.__VELK_IPC__.invoke('stat_file', { path: SIGNAL })) !== null, 60000);
});
`;
}

/**
 * `probe` is the test file's text; it sees `SIGNAL` (a path that appears once the result
 * has been read) and `PROFILE` (the profile folder). Every 100 ms `poll(output, usage, profile)`
 * is asked for the result (a value ends the run); `extraEnv(profile)` adds variables.
 */
export async function runProbe({ dir, probe, args = [], limitMs, poll, extraEnv = () => ({}) }) {
  const profile = mkdtempSync(join(dir, 'profile-'));
  const saves = join(profile, 'saves');
  mkdirSync(saves);
  const signal = join(profile, 'done');
  const probeFile = join(profile, 'probe.js');
  writeFileSync(probeFile, `const SIGNAL = ${JSON.stringify(signal)};\nconst PROFILE = ${JSON.stringify(profile)};\n${probe}`);
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(profile, 'd'), XDG_CONFIG_HOME: join(profile, 'c'), XDG_CACHE_HOME: join(profile, 'k'),
    VELK_TEST_SAVE_DIR: saves, LANG: 'en_US.UTF-8', LANGUAGE: 'en_US', NO_AT_BRIDGE: '1', ...extraEnv(profile),
  };
  const child = spawn(process.env.VELK_TEST_BIN ?? join(root, 'build/velk-test'), [`--run-tests=${probeFile}`, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const started = Date.now();
  let result = null;
  while (Date.now() - started < limitMs && result === null) {
    await new Promise((r) => setTimeout(r, 100));
    result = poll(output, () => usage(tree(child.pid)), profile) ?? null;
  }
  writeFileSync(signal, '');
  await Promise.race([exited, new Promise((r) => setTimeout(r, 20_000))]);
  child.kill();
  rmSync(profile, { recursive: true, force: true });
  return result;
}

const mb = (kb) => Math.round(kb / 1024);
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Prints the medians and peaks of both sides, and their ratios. */
export function reportPair(ours, peer, velk, other) {
  if (!velk.length || !other.length) return;
  const vms = median(velk.map((r) => r.ms)), pms = median(other.map((r) => r.ms));
  const vh = Math.max(...velk.map((r) => r.hwm)), ph = Math.max(...other.map((r) => r.hwm));
  console.log(`${ours}: median ${vms} ms to the file, ΣHWM up to ${mb(vh)} MB`);
  console.log(`${peer} (same note): median ${Math.round(pms)} ms, HWM up to ${mb(ph)} MB`);
  console.log(`ratios velk/peer: time ${(vms / pms).toFixed(2)}, memory ${(vh / ph).toFixed(2)}`);
}
