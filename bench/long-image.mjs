// Exporting a 300-paragraph note as a long image (920 px wide, pixel ratio 2, slices of
// 6000 px), as the Export as image command does, through the test build's save folder: the
// time from the command to the saved file, the number of slices, and the longest stall of the
// page's main thread meanwhile (the largest gap between 10 ms timer ticks). The goal, from the
// request that built the long image: 4.6 s for this note, no stall over 100 ms.
// Run (needs a display): xvfb-run -a -s "-screen 0 1600x1000x24" node bench/long-image.mjs [runs] [paragraphs]
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openNoteProbe, runProbe } from './app-probe.mjs';

const runs = Number(process.argv[2] ?? 3);
const paragraphs = Number(process.argv[3] ?? 300);
const LIMIT_MS = 300_000;
const GOAL_MS = 4600;
const STALL_GOAL_MS = 100;

function note(count) {
  const para = (i) => `Paragraph ${i}: some **bold** words, a [link](https://example.com/${i}), \`code\`, ==marks== and plain text that wraps over two or three lines at the reading width of the image export.`;
  const out = ['# Long image', ''];
  for (let i = 1; i <= count; i++) {
    if (i % 25 === 1) out.push(`## Section ${Math.ceil(i / 25)}`, '');
    out.push(i % 10 === 0 ? `- item ${i}\n- item ${i} b` : para(i), '');
  }
  return out.join('\n');
}

const probe = openNoteProbe('long image', `
  let last = performance.now(), stall = 0, ticking = true;
  const tick = () => { const now = performance.now(); stall = Math.max(stall, now - last); last = now; if (ticking) setTimeout(tick, 10); };
  setTimeout(tick, 10);
  const t = performance.now();
  const path = await app.exports.images.exportLongImage({ width: 920, watermark: true });
  const ms = Math.round(performance.now() - t);
  ticking = false;
  const pages = (await window.__VELK_IPC__.invoke('stat_file', { path })) ? (path.endsWith('.zip') ? 'zip' : 'png') : 'none';
  console.log('EXPORT_MS ' + ms + ' STALL_MS ' + Math.round(stall) + ' ' + pages + ' ' + path);`);

async function velkRun(dir, file) {
  return runProbe({
    dir, probe, args: [file], limitMs: LIMIT_MS,
    poll(output) {
      const done = /EXPORT_MS (\d+) STALL_MS (\d+) (\w+) (.*)/.exec(output);
      if (!done) return null;
      const path = done[4].trim();
      return { ms: Number(done[1]), stall: Number(done[2]), kind: done[3], bytes: existsSync(path) ? statSync(path).size : 0 };
    },
  });
}

const dir = mkdtempSync(join(tmpdir(), 'velk-long-image-'));
const file = join(dir, 'long-image.md');
writeFileSync(file, note(paragraphs));
const results = [];
for (let i = 0; i < runs; i++) {
  const r = await velkRun(dir, file);
  if (r) results.push(r);
  console.log(`run ${i + 1}: ${r ? `${r.ms} ms to the file, longest stall ${r.stall} ms, ${r.kind} of ${(r.bytes / 1048576).toFixed(1)} MB` : 'no result'}`);
}
rmSync(dir, { recursive: true, force: true });
if (results.length) {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = median(results.map((r) => r.ms));
  const stall = Math.max(...results.map((r) => r.stall));
  console.log(`export.image (${paragraphs} paragraphs): median ${ms} ms (goal ${GOAL_MS} ms), longest stall ${stall} ms (goal ${STALL_GOAL_MS} ms)`);
}
