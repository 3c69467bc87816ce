// Exporting a generated 5 MB note as HTML with styles, as the export command does, through
// the test build's save folder: the time from the command to the written file, and the
// peak summed resident memory (ΣHWM) of the process tree, also as it stood with the note open
// just before the export. Beside it, in the same run,
// `pandoc -s -t html5` on the same note under `/usr/bin/time -v` (wall time, peak RSS).
// Run (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" node bench/export-html.mjs [runs]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { note } from './large-note.mjs';
import { openNoteProbe, reportPair, runProbe } from './app-probe.mjs';

const runs = Number(process.argv[2] ?? 3);
const NOTE_BYTES = 5 * 1024 * 1024;
const LIMIT_MS = 180_000;

const probe = openNoteProbe('export html', `
  const t = performance.now();
  const path = await app.exports.exportHtml(true);
  console.log('EXPORT_MS ' + Math.round(performance.now() - t) + ' ' + path);`);

async function velkRun(dir, file) {
  let before = 0;
  return runProbe({
    dir, probe, args: [file], limitMs: LIMIT_MS,
    poll(output, measure) {
      if (!before && output.includes('READY')) before = measure().hwm;
      const done = /EXPORT_MS (\d+) (.*)/.exec(output);
      if (!done) return null;
      const path = done[2].trim();
      return { ms: Number(done[1]), hwm: measure().hwm, before, bytes: existsSync(path) ? statSync(path).size : 0 };
    },
  });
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
reportPair('export.html (5 MB note)', 'pandoc -s -t html5', velk, pandoc);
