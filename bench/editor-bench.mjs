// Keystroke cost of the note editor on long notes, against a plain CodeMirror
// Markdown editor on the same text. Run with
//   node bench/editor-bench.mjs
// This is the headless first figure: an EditorView in happy-dom (no layout, no
// paint). Per typed character it times the dispatch (transaction + view update,
// decorations included) in wall and CPU time, and the CPU time of the dispatch
// plus the frame after it (the view's measure and whatever else the editors
// queued for that frame; happy-dom's computed styles make the measure dear,
// more so with more style rules, which a browser's are not); it also gives the
// heap after loading. The in-app figure (keystroke to paint in
// the real web view) is bench/editor-paint.js.
// Peers, side by side in one process:
//   stock   EditorView with @codemirror/lang-markdown, history and line wrapping
//   basic   the same with CodeMirror's basic set-up (gutters, drawn selection,
//           bracket matching, completion, selection matches…); not run unless
//           EDITOR_BENCH_PEERS names it
//   velk    MarkdownEditor in live mode (dialect, live preview, filters, compartments,
//           block engine with code headers, formulas, diagrams and tables, and
//           the editing keymaps, typing rules and guards as the application installs them)
// Both get the same pattern: the cursor is put in the middle of the note and
// scrolled into view (so the typing happens inside the drawn viewport, as a
// user's does), a few unmeasured keystrokes warm up, then the measured ones.
// Rounds interleave the peers (their order alternates), each round of each
// size in a fresh process; figures are medians over all rounds' keystrokes and
// the median of the per-round ratios. Settings (environment):
//   EDITOR_BENCH_ROUNDS (5), EDITOR_BENCH_KEYS (200 a round), EDITOR_BENCH_SIZES
//   (10000,100000,1000000), EDITOR_BENCH_NOTES (mixed; also links: a wiki
//   link and an embed on every line, paragraphs of ten lines; line: the whole
//   size as one line of prose), EDITOR_BENCH_CARETS (middle; also start, end:
//   where the typing happens), EDITOR_BENCH_PEERS (stock,velk; one peer for a
//   profile: node --cpu-prof --cpu-prof-dir=DIR bench/editor-bench.mjs,
//   one profile a round), EDITOR_BENCH_THROUGHPUT=0
//   skips the second part.
// The notes mix paragraphs with code, display math, diagram and table blocks.
// A second part times formulas and diagrams, cold (each source new) and
// cached (the same sources again), per engine, against the bare libraries:
//   formulas  renderFormula (queue, cache, sanitising) vs MathJax alone
//   diagrams  renderDiagramMarkup with zeva vs beautiful-mermaid alone
// (mermaid needs a layout engine, so it is timed in the app only.)
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { register } from 'node:module';

// Style sheets and bundled texts (guides) the editor's modules reach are the bundler's business:
// here they load as nothing.
register('data:text/javascript,' + encodeURIComponent(
  'export async function load(url, context, next) {'
  + ' return url.startsWith("file:") && !/\\.(m?[jt]s|cjs|json|node)$/.test(url)'
  + ' ? { format: "module", source: "export default \\"\\"", shortCircuit: true } : next(url, context); }'));
import { Window } from 'happy-dom';
import { createJiti } from 'jiti';

const window = new Window({ width: 1000, height: 800 });
for (const key of ['window', 'document', 'Node', 'HTMLElement', 'MutationObserver', 'getComputedStyle', 'requestAnimationFrame',
  'cancelAnimationFrame', 'navigator', 'DOMParser', 'CustomEvent', 'Event', 'KeyboardEvent', 'MouseEvent', 'HTMLInputElement',
  'HTMLTextAreaElement', 'localStorage']) {
  if (!(key in globalThis) || key === 'window' || key === 'document' || key === 'navigator') {
    Object.defineProperty(globalThis, key, { value: key === 'window' ? window : window[key], configurable: true, writable: true });
  }
}
globalThis.requestAnimationFrame ??= (fn) => setTimeout(() => fn(performance.now()), 0);

const jiti = createJiti(import.meta.url);
const { MarkdownEditor } = await jiti.import('../web/editor/core/markdown-editor.ts');
const { EditorSlotSet } = await jiti.import('../web/editor/core/extension-slots.ts');
// One slot set filled as the program fills each editor's.
const slots = new EditorSlotSet();
const { installLiveBlocks } = await jiti.import('../web/editor/live-blocks.ts');
installLiveBlocks(slots);
const { installEditingSlots } = await jiti.import('../web/editor/commands/install.ts');
installEditingSlots(slots);
const { EditorView } = await import('@codemirror/view');
const { EditorState } = await import('@codemirror/state');
const { markdown } = await import('@codemirror/lang-markdown');
const { defaultKeymap, history, historyKeymap } = await import('@codemirror/commands');
const language = await import('@codemirror/language');
const { ensureSyntaxTree, LanguageDescription } = language;
const cmView = await import('@codemirror/view');
const autocomplete = await import('@codemirror/autocomplete');
const { highlightSelectionMatches, searchKeymap } = await import('@codemirror/search');

/** CodeMirror's own basic set-up (the list of its `codemirror` package), history aside. */
const basicSetup = () => [
  cmView.lineNumbers(), cmView.highlightActiveLineGutter(), cmView.highlightSpecialChars(), language.foldGutter(),
  cmView.drawSelection(), cmView.dropCursor(), EditorState.allowMultipleSelections.of(true), language.indentOnInput(),
  language.syntaxHighlighting(language.defaultHighlightStyle, { fallback: true }), language.bracketMatching(),
  autocomplete.closeBrackets(), autocomplete.autocompletion(), cmView.rectangularSelection(), cmView.crosshairCursor(),
  cmView.highlightActiveLine(), highlightSelectionMatches(),
  cmView.keymap.of([...autocomplete.closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap,
    ...language.foldKeymap, ...autocomplete.completionKeymap]),
];
const { languages } = await import('@codemirror/language-data');

function note(size, kind = 'mixed') {
  if (kind === 'links') {
    let text = '';
    for (let i = 0; text.length < size; i++) text += `Line ${i} links [[note ${i % 500}|a note]] and ![[pic ${i % 50}.png]] here.\n${i % 10 === 9 ? '\n' : ''}`;
    return text.slice(0, size);
  }
  if (kind === 'line') return 'Words of one long line, with *some* emphasis and a [link](https://example.com). '.repeat(Math.ceil(size / 80)).slice(0, size);
  const blocks = [
    '# Heading with **bold** and *em*\n\n',
    'A paragraph with `code`, ==mark==, [a link](https://example.com) and #tag 中文文本。\n\n',
    '- item one\n- [ ] task [priority:: A]\n  - nested **item**\n\n',
    '> [!tip] Title\n> quoted text with ~~strike~~\n\n',
    '```js\nconst x = 1;\n```\n\n',
    '$$\n\\int_0^1 x^2\\,dx\n$$\n\n',
    '```mermaid\ngraph TD\nA-->B\n```\n\n',
    '| a | b |\n| - | - |\n| 1 | 2 |\n\n',
  ];
  let text = '';
  for (let i = 0; text.length < size; i++) text += blocks[i % blocks.length];
  return text.slice(0, size);
}

const rounds = Number(process.env.EDITOR_BENCH_ROUNDS ?? 5);
const keys = Number(process.env.EDITOR_BENCH_KEYS ?? 200);
const sizes = (process.env.EDITOR_BENCH_SIZES ?? '10000,100000,1000000').split(',').map(Number);
const peers = (process.env.EDITOR_BENCH_PEERS ?? 'stock,velk').split(',');
const noteKinds = (process.env.EDITOR_BENCH_NOTES ?? 'mixed').split(',');
const carets = (process.env.EDITOR_BENCH_CARETS ?? 'middle').split(',');
const caretAt = (caret, length) => (caret === 'start' ? 0 : caret === 'end' ? length : Math.floor(length / 2));
const warmUp = 20;

// A browser fires selectionchange as a task of its own; happy-dom fires it inside
// the call that moved the DOM selection, which lands in the middle of the view's
// own update and makes it re-enter itself. Both peers get the browser's order.
const fireDocumentEvent = window.document.dispatchEvent.bind(window.document);
const deferred = new WeakSet();
window.document.dispatchEvent = (event) => {
  if (event.type !== 'selectionchange' || deferred.has(event)) return fireDocumentEvent(event);
  deferred.add(event);
  setImmediate(() => fireDocumentEvent(event));
  return true;
};

const nextFrame = () => new Promise((resolve) => setImmediate(resolve)); // happy-dom's frames are immediates

// Per keystroke: wall time of the dispatch, and CPU time (all of the process's
// threads) of the dispatch and of the dispatch with its frame. On a loaded
// machine the wall time also counts waiting for a core; the CPU time does not.
const series = ['dispatch', 'dispatchCpu', 'frameCpu'];
const cpuMs = (since) => {
  const d = process.cpuUsage(since);
  return (d.user + d.system) / 1000;
};

async function type(view, count, out) {
  for (let i = 0; i < count; i++) {
    const pos = view.state.selection.main.head;
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    view.dispatch({ changes: { from: pos, insert: 'x' }, selection: { anchor: pos + 1 }, userEvent: 'input.type' });
    const t1 = performance.now();
    const c1 = cpuMs(c0);
    await nextFrame();
    const c2 = cpuMs(c0);
    out?.dispatch.push(t1 - t0);
    out?.dispatchCpu.push(c1);
    out?.frameCpu.push(c2);
  }
}

async function openPeer(peer, text, caret = 'middle') {
  const parent = window.document.createElement('div');
  const opened = performance.now();
  window.document.body.append(parent);
  let view;
  let editor;
  if (peer === 'stock' || peer === 'basic') {
    const extensions = [markdown(), history(), EditorView.lineWrapping, peer === 'basic' ? basicSetup() : []];
    view = new EditorView({ parent, state: EditorState.create({ doc: text, extensions }) });
  } else {
    editor = new MarkdownEditor(parent, {}, {}, undefined, { slots });
    editor.setState(editor.createState(text));
    view = editor.view;
    // The note editor loads a fence's language on first sight (the text names
    // one); a user types after it arrived, so both peers are measured on a
    // complete syntax tree with nothing pending.
    await LanguageDescription.matchLanguageName(languages, 'js').load();
  }
  await nextFrame();
  const openMs = performance.now() - opened;
  ensureSyntaxTree(view.state, view.state.doc.length, 10_000);
  view.focus();
  view.dispatch({ selection: { anchor: caretAt(caret, text.length) }, scrollIntoView: true });
  await nextFrame();
  return { view, openMs, close: () => { (editor ?? view).destroy(); parent.remove(); } };
}

const quantile = (xs, q) => xs.slice().sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
// Each round of each size runs in a process of its own: happy-dom keeps some
// of every closed view, and views of a million characters soon fill a heap.
async function measureRound(size, round, kind, caret) {
  const text = note(size, kind);
  const samples = {}; // peer → { heap, and per series its keystrokes' times }
  for (const peer of round % 2 ? peers.slice().reverse() : peers) {
    const before = heapMb();
    const { view, openMs, close } = await openPeer(peer, text, caret);
    const out = { heap: heapMb() - before, open: openMs, ...Object.fromEntries(series.map((name) => [name, []])) };
    await type(view, warmUp);
    await type(view, keys, out);
    close();
    samples[peer] = out;
  }
  return samples;
}

if (process.env.EDITOR_BENCH_CHILD) {
  const [size, round, kind, caret] = process.env.EDITOR_BENCH_CHILD.split(':');
  console.log(`SAMPLES ${JSON.stringify(await measureRound(Number(size), Number(round), kind, caret))}`);
  process.exit(0);
}
const samples = new Map(); // `${size} ${peer}` → { heap: [...], per series: { all: [...], rounds: [round medians] } }
const cases = sizes.flatMap((size) => noteKinds.flatMap((kind) => carets.map((caret) => `${size}/${kind}/${caret}`)));
for (let round = 0; round < rounds; round++) {
  for (const name of cases) {
    const [size, kind, caret] = name.split('/');
    const child = spawnSync(process.execPath, [...process.execArgv, fileURLToPath(import.meta.url)], {
      env: { ...process.env, EDITOR_BENCH_CHILD: `${size}:${round}:${kind}:${caret}` }, encoding: 'utf8', maxBuffer: 256 << 20,
    });
    const line = child.stdout.split('\n').find((l) => l.startsWith('SAMPLES '));
    if (!line) throw new Error(`round ${round} of ${name} failed:\n${child.stderr.slice(-4000)}`);
    for (const [peer, r] of Object.entries(JSON.parse(line.slice(8)))) {
      const key = `${name} ${peer}`;
      if (!samples.has(key)) samples.set(key, { heap: [], open: [], ...Object.fromEntries(series.map((name) => [name, { all: [], rounds: [] }])) });
      const s = samples.get(key);
      s.heap.push(r.heap);
      s.open.push(r.open);
      for (const name of series) {
        s[name].all.push(...r[name]);
        s[name].rounds.push(quantile(r[name], 0.5));
      }
    }
  }
}

function heapMb() {
  globalThis.gc?.();
  return process.memoryUsage().heapUsed / 1048576;
}

console.log(`${rounds} rounds of ${keys} keystrokes per peer and size, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('ms per keystroke, median / p95: dispatch (wall), dispatch (CPU), dispatch and its frame (CPU)');
console.log('size/note/caret       peer   dispatch          dispatch CPU      with frame CPU    heap MB  open ms');
for (const [key, s] of samples) {
  const [size, peer] = key.split(' ');
  const cells = series.map((name) => `${quantile(s[name].all, 0.5).toFixed(3)} / ${quantile(s[name].all, 0.95).toFixed(2)}`.padEnd(17));
  console.log(`${size.padEnd(21)} ${peer.padEnd(6)} ${cells.join(' ')} ${quantile(s.heap, 0.5).toFixed(1).padStart(7)} ${quantile(s.open, 0.5).toFixed(0).padStart(8)}`);
}
const pairs = [['velk', 'stock'], ['basic', 'stock'], ['velk', 'basic']].filter(([a, b]) => peers.includes(a) && peers.includes(b));
for (const [a, b] of pairs) {
  for (const size of cases) {
    const [top, bottom] = [a, b].map((p) => samples.get(`${size} ${p}`));
    const show = (name) => {
      const xs = top[name].rounds.map((v, i) => v / bottom[name].rounds[i]).sort((x, y) => x - y);
      return `${name} ${quantile(xs, 0.5).toFixed(2)}× (${xs.map((x) => x.toFixed(2)).join(' ')})`;
    };
    const open = `open ${(quantile(top.open, 0.5) / quantile(bottom.open, 0.5)).toFixed(2)}×`;
    console.log(`${a}/${b} at ${size}, median of rounds (each round): ${series.map(show).join('; ')}; ${open}`);
  }
}

// The grammar alone: the incremental reparse after one typed character (the
// same pattern, states only, no view) with the stock Markdown language and
// with the note editor's (GFM, the dialect, fenced code grammars), a floor
// for the editors' ratio above.
const { markdownSupport } = await jiti.import('../web/editor/core/markdown-language.ts');
await LanguageDescription.matchLanguageName(languages, 'js').load();
function reparseTimes(language, text) {
  let state = EditorState.create({ doc: text, selection: { anchor: Math.floor(text.length / 2) }, extensions: [language] });
  ensureSyntaxTree(state, state.doc.length, 1e9);
  const times = [];
  for (let i = 0; i < warmUp + keys; i++) {
    const pos = state.selection.main.head;
    const t0 = performance.now();
    state = state.update({ changes: { from: pos, insert: 'x' }, selection: { anchor: pos + 1 } }).state;
    ensureSyntaxTree(state, state.doc.length, 1e9);
    if (i >= warmUp) times.push(performance.now() - t0);
  }
  return quantile(times, 0.5);
}
console.log('\ngrammar alone: reparse after one typed character, median ms (stock / ours)');
for (const size of sizes) {
  const text = note(size);
  const ratios = [];
  let stock = 0;
  let ours = 0;
  for (let round = 0; round < rounds; round++) {
    if (round % 2) ours = reparseTimes(markdownSupport(), text);
    stock = reparseTimes(markdown(), text);
    if (!(round % 2)) ours = reparseTimes(markdownSupport(), text);
    ratios.push(ours / stock);
  }
  console.log(`${String(size).padEnd(10)} ${stock.toFixed(3)} / ${ours.toFixed(3)} ms, ours/stock ${quantile(ratios, 0.5).toFixed(2)}×`);
}
if (process.env.EDITOR_BENCH_THROUGHPUT === '0') process.exit(0);

// ---------------------------------------------------------------------------
// Formula and diagram throughput

const math = await jiti.import('../web/editor/math/render.ts');
const engine = await jiti.import('../web/editor/math/engine.ts');
const diagrams = await jiti.import('../web/editor/diagrams/render.ts');
const zeva = await import('beautiful-mermaid');

async function timeAll(sources, fn) {
  const t0 = performance.now();
  for (const source of sources) await fn(source);
  return (performance.now() - t0) / sources.length;
}

const formulas = Array.from({ length: 60 }, (_, i) => `\\frac{a_{${i}}}{b+${i}} + \\sqrt{x^{${i}}} = \\sum_{k=0}^{${i}} k`);
await engine.texToSvg('x', false); // the engine's own start-up is not part of a formula
const bareFormula = await timeAll(formulas, (tex) => engine.texToSvg(tex, true));
math.formulaCache.clear();
const coldFormula = await timeAll(formulas.map((f) => `${f} `), (tex) => math.renderFormula(tex, true));
const cachedFormula = await timeAll(formulas.map((f) => `${f} `), (tex) => math.renderFormula(tex, true));

const charts = Array.from({ length: 30 }, (_, i) => `graph TD\nA${i}[Start ${i}] --> B${i}{Check}\nB${i} -->|yes| C${i}[Done]\nB${i} -->|no| A${i}`);
const bareDiagram = await timeAll(charts, (source) => zeva.renderMermaidSVG(source, { transparent: true }));
diagrams.diagramCache.clear();
const coldDiagram = await timeAll(charts.map((c) => `${c}\n`), (source) => diagrams.renderDiagramMarkup('mermaid', source));
const cachedDiagram = await timeAll(charts.map((c) => `${c}\n`), (source) => diagrams.renderDiagramMarkup('mermaid', source));

console.log('\nthroughput (ms per item)  bare    cold   cached  cold/bare');
console.log(`formulas (MathJax)       ${bareFormula.toFixed(3).padStart(6)} ${coldFormula.toFixed(3).padStart(7)} ${cachedFormula.toFixed(4).padStart(7)} ${(coldFormula / bareFormula).toFixed(2).padStart(9)}×`);
console.log(`diagrams (zeva)          ${bareDiagram.toFixed(3).padStart(6)} ${coldDiagram.toFixed(3).padStart(7)} ${cachedDiagram.toFixed(4).padStart(7)} ${(coldDiagram / bareDiagram).toFixed(2).padStart(9)}×`);
process.exit(0);
