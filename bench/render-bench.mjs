// Render throughput of the note renderer against plain markdown-it on the same
// input: one large generated note and 10,000 small notes. Run with
//   node bench/render-bench.mjs
// Peers, side by side in one process:
//   plain       markdown-it with default options, no plugins
//   plugins     markdown-it with html, linkify and the six plugins we use
//   plugins+    the same with our fix of the footnote plugin's tail rule (its
//               stock form takes time footnotes × tokens); the peer that shows
//               the cost of our own rules
//   dialect     our instance: plugins + our rules + the text pre-passes
// Sanitising is left out: it needs a DOM, and the only one here (happy-dom)
// is far slower than a browser's and keeps every parsed document alive, so its
// figure would say nothing about the web view. Measure it in the app.
import { performance } from 'node:perf_hooks';
import { createJiti } from 'jiti';
import MarkdownIt from 'markdown-it';
import { full as emoji } from 'markdown-it-emoji';
import footnote from 'markdown-it-footnote';
import mark from 'markdown-it-mark';
import sub from 'markdown-it-sub';
import sup from 'markdown-it-sup';
import taskLists from 'markdown-it-task-lists';

// DOMPurify needs a window only when it sanitises; the renderer module loads without one.
const jiti = createJiti(import.meta.url);
// VELK_SRC=<a checkout> times another tree's renderer (a build before a change).
const src = process.env.VELK_SRC ? new URL(`file://${process.env.VELK_SRC.replace(/\/?$/, '/')}`) : new URL('../', import.meta.url);
const renderer = await jiti.import(new URL('web/editor/markdown-renderer.ts', src).pathname);
const { runPrepasses } = await jiti.import(new URL('web/editor/render-prepasses.ts', src).pathname);

// Deterministic note text.
let seed = 42;
const rand = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; };
const words = ['note', 'markdown', 'render', '中文', '笔记', 'highlight', 'math', 'link', 'task', 'table', 'editor', 'quick', 'brown', 'fox'];
const sentence = (n) => Array.from({ length: n }, () => words[rand(words.length)]).join(' ');

function section(i, footnotes) {
  const ref = footnotes ? `[^n${i}]` : '';
  const parts = [
    `## Section ${i} ${sentence(3)}`,
    `${sentence(12)} **${sentence(2)}** and *${sentence(2)}* with ==marked ${sentence(1)}== and $x_${i}^2$ plus a [link](https://example.com/${i}).`,
    `${sentence(10)}${ref} 中文*强调*中文 ^[a side note ${i}] ~~gone~~ H~2~O x^2^ :smile:`,
    `- [ ] ${sentence(4)}\n- [x] ${sentence(3)}\n- TODO ${sentence(3)} [due:: 2024-01-02]\n  1. ${sentence(3)}`,
    `> [!tip] ${sentence(2)}\n> ${sentence(10)}\n${sentence(5)}`,
    '```js\nconst a = ' + i + ';\nfunction f(x) { return x * 2; }\n```',
    `$$\n\\int_0^${i} x\\,dx\n$$`,
    `| a | b | c |\n| :--- | :-: | --: |\n| ${sentence(1)} | ${i} | ${sentence(1)} |\n| 1 | 2 | 3 |`,
    `![figure ${i}|center|300](images/pic ${i}.png) [[other note ${i}|alias]] #tag${i}`,
    footnotes ? `[^n${i}]: ${sentence(6)}` : sentence(6),
    '%%a comment%% text after the comment.',
  ];
  return parts.join('\n\n');
}

// `footnoteEvery`: one footnote per that many sections.
function bigNote(targetBytes, footnoteEvery) {
  const out = ['---\ntitle: bench\ntags: [a, b]\n---', '[TOC]'];
  let size = 0;
  for (let i = 0; size < targetBytes; i++) {
    const s = section(i, i % footnoteEvery === 0);
    out.push(s);
    size += Buffer.byteLength(s) + 2;
  }
  return out.join('\n\n');
}

function smallNote(i) {
  return `# Note ${i}\n\n${sentence(20)} **${sentence(2)}** $a+b$ ==mark==.\n\n- [ ] ${sentence(3)}\n- ${sentence(4)}\n\n> [!note]\n> ${sentence(6)}\n`;
}

const big = bigNote(2 * 1024 * 1024, 50);
const footnoteHeavy = bigNote(256 * 1024, 1);
const small = Array.from({ length: 10000 }, (_, i) => smallNote(i));
const bytes = (list) => list.reduce((n, s) => n + Buffer.byteLength(s), 0);

const plain = new MarkdownIt();
const plugins = new MarkdownIt({ html: true, linkify: true, breaks: true })
  .use(footnote).use(mark).use(sub).use(sup).use(emoji).use(taskLists, { enabled: true });
const pluginsFixed = new MarkdownIt({ html: true, linkify: true, breaks: true })
  .use(footnote).use(mark).use(sub).use(sup).use(emoji).use(taskLists, { enabled: true });
renderer.keepFootnoteTailLinear(pluginsFixed);
const dialect = renderer.createMarkdownRenderer({}, 'margin');

const peers = {
  plain: (text) => plain.render(text),
  plugins: (text) => plugins.render(text),
  'plugins+': (text) => pluginsFixed.render(text),
  dialect: (text) => dialect.render(runPrepasses(text), {}),
};

// Interleaved rounds: each round times every peer once over the inputs (at
// least `minMs`), so load that comes and goes on a shared machine hits all
// peers alike; the figures are medians over the rounds, the ratios medians of
// the per-round ratios.
const rounds = Number(process.env.RENDER_BENCH_ROUNDS ?? 7);
function measure(fn, inputs, minMs = 300) {
  let passes = 0, elapsed = 0;
  const start = performance.now();
  while (elapsed < minMs || passes < 1) {
    for (const text of inputs) fn(text);
    passes++;
    elapsed = performance.now() - start;
  }
  return (bytes(inputs) * passes) / (1024 * 1024) / (elapsed / 1000);
}
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

const cases = [
  [`large note (${(Buffer.byteLength(big) / 1048576).toFixed(2)} MiB)`, [big]],
  [`10,000 small notes (${(bytes(small) / 1048576).toFixed(2)} MiB)`, small],
  [`footnote-heavy note (${(Buffer.byteLength(footnoteHeavy) / 1048576).toFixed(2)} MiB, a footnote per section)`, [footnoteHeavy]],
];
console.log(`${rounds} interleaved rounds per input; medians`);
for (const [label, inputs] of cases) {
  for (const fn of Object.values(peers)) for (const text of inputs.slice(0, 3)) fn(text); // warm-up
  const perRound = [];
  for (let round = 0; round < rounds; round++) {
    const results = {};
    for (const [name, fn] of Object.entries(peers)) results[name] = measure(fn, inputs);
    perRound.push(results);
  }
  const mbs = (name) => median(perRound.map((r) => r[name]));
  const ratio = (a, b) => median(perRound.map((r) => r[a] / r[b]));
  console.log(`\n${label}`);
  for (const name of Object.keys(peers)) {
    console.log(`  ${name.padEnd(10)} ${mbs(name).toFixed(2).padStart(7)} MiB/s   ${ratio('plain', name).toFixed(2)}x the time of plain markdown-it`);
  }
  console.log(`  our rules and pre-passes: ${ratio('plugins+', 'dialect').toFixed(2)}x the time of plugins+`);
}
