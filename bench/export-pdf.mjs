// Exporting a generated note as PDF (0.5 MB and 5 MB), as the Export as PDF command does on
// Linux: paginated and printed through the web view, here by the test build's print-to-file
// hook. Measured: the time from the command to the written PDF, and the peak summed
// resident memory (ΣHWM) of the process tree. Beside it, in the same run,
// `pandoc --pdf-engine=weasyprint` on the same note under `/usr/bin/time -v`.
// Run (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" node bench/export-pdf.mjs [runs] [sizes in MB…]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { note } from './large-note.mjs';
import { openNoteProbe, reportPair, runProbe } from './app-probe.mjs';

const runs = Number(process.argv[2] ?? 1);
const sizes = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [0.5, 5];
const LIMIT_MS = 1_200_000;

const probe = openNoteProbe('export pdf', `
  let printed = false;
  window.addEventListener('afterprint', () => { printed = true; }, { once: true });
  const t = performance.now();
  await app.exports.exportPdf(app.exports.pagedSpec());
  console.log('PAGINATED_MS ' + Math.round(performance.now() - t));
  await until(() => printed, ${LIMIT_MS});
  console.log('EXPORT_MS ' + Math.round(performance.now() - t));`);

async function velkRun(dir, file) {
  let hwm = 0;
  return runProbe({
    dir, probe, args: [file], limitMs: LIMIT_MS,
    extraEnv: (profile) => ({ VELK_TEST_PRINT_TO: join(profile, 'out.pdf'), VELK_TEST_TIMEOUT: String(LIMIT_MS / 1000 + 300) }),
    poll(output, measure, profile) {
      if (output.includes('READY')) hwm = Math.max(hwm, measure().hwm);
      const done = /EXPORT_MS (\d+)/.exec(output);
      if (!done) return null;
      const out = join(profile, 'out.pdf');
      return {
        ms: Number(done[1]), paginatedMs: Number(/PAGINATED_MS (\d+)/.exec(output)?.[1] ?? 0), hwm,
        bytes: existsSync(out) ? statSync(out).size : 0, pages: pdfPages(out),
      };
    },
  });
}

// pandoc with WeasyPrint under /usr/bin/time -v: wall time measured here, peak RSS from time's report.
// It runs in the scratch folder: pandoc leaves its intermediate files in the working folder.
function pandocRun(dir, file) {
  const out = join(dir, 'pandoc.pdf');
  const started = process.hrtime.bigint();
  let report = '';
  try {
    report = execFileSync('/bin/sh', ['-c', '/usr/bin/time -v pandoc --pdf-engine=weasyprint --metadata title=big -o "$1" "$2" 2>&1 >/dev/null', 'sh', out, file], { encoding: 'utf8', maxBuffer: 1 << 26, cwd: dir });
  } catch (error) {
    report = String(error.stdout ?? '');
  }
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const hwm = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(report)?.[1] ?? 0);
  return { ms, hwm, bytes: existsSync(out) ? statSync(out).size : 0, pages: pdfPages(out) };
}

function pdfPages(path) {
  if (!existsSync(path)) return '?';
  return /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))?.[1] ?? '?';
}

const mb = (kb) => Math.round(kb / 1024);
for (const size of sizes) {
  const dir = mkdtempSync(join(tmpdir(), 'velk-export-pdf-'));
  const file = join(dir, 'big-note.md');
  writeFileSync(file, note(Math.round(size * 1024 * 1024)));
  const velk = [];
  const pandoc = [];
  for (let i = 0; i < runs; i++) {
    const v = await velkRun(dir, file);
    const p = pandocRun(dir, file);
    if (v) velk.push(v);
    pandoc.push(p);
    console.log(`${size} MB run ${i + 1}: velk ${v ? `${v.ms} ms (${v.paginatedMs} ms to paginate), ΣHWM ${mb(v.hwm)} MB, ${v.pages} pages` : 'no result'}; `
      + `pandoc+weasyprint ${Math.round(p.ms)} ms, HWM ${mb(p.hwm)} MB, ${p.pages} pages`);
  }
  rmSync(dir, { recursive: true, force: true });
  reportPair(`export.pdf (${size} MB note)`, 'pandoc --pdf-engine=weasyprint', velk, pandoc);
}
