// Keystroke cost of the note editor on long notes, against a plain CodeMirror
// Markdown editor on the same text. Run with
//   node bench/editor-bench.mjs
// This is the headless first figure: an EditorView in happy-dom (no layout, no
// paint), timing dispatch of one typed character (transaction + view update,
// decorations included) and the heap after loading. The in-app figure
// (keystroke to paint in the real web view) needs the application's debug hook.
// Peers, side by side in one process:
//   stock   EditorView with @codemirror/lang-markdown and the default setup pieces
//   velk    MarkdownEditor in live mode (dialect, live preview, filters, compartments,
//           block engine with code headers, formulas, diagrams and tables, and
//           the editing keymaps, typing rules and guards as the application installs them)
// The notes mix paragraphs with code, display math, diagram and table blocks.
// A second part times formulas and diagrams, cold (each source new) and
// cached (the same sources again), per engine, against the bare libraries:
//   formulas  renderFormula (queue, cache, sanitising) vs MathJax alone
//   diagrams  renderDiagramMarkup with zeva vs beautiful-mermaid alone
// (mermaid needs a layout engine, so it is timed in the app only.)
import { performance } from 'node:perf_hooks';
import { register } from 'node:module';

// Style sheets the editor's modules import are the bundler's business: here they load as nothing.
register('data:text/javascript,' + encodeURIComponent(
  'export async function load(url, context, next) {'
  + ' return url.endsWith(".css") ? { format: "module", source: "", shortCircuit: true } : next(url, context); }'));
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
const { installLiveBlocks } = await jiti.import('../web/editor/live-blocks.ts');
installLiveBlocks();
const { installEditingSlots } = await jiti.import('../web/editor/commands/install.ts');
installEditingSlots();
const { EditorView } = await import('@codemirror/view');
const { EditorState } = await import('@codemirror/state');
const { markdown } = await import('@codemirror/lang-markdown');
const { history } = await import('@codemirror/commands');
const { ensureSyntaxTree, LanguageDescription } = await import('@codemirror/language');
const { languages } = await import('@codemirror/language-data');

function note(size) {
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

function measure(view, keystrokes) {
  const times = [];
  for (let i = 0; i < keystrokes; i++) {
    const pos = Math.min(view.state.doc.length, Math.floor(view.state.doc.length / 2));
    const t0 = performance.now();
    view.dispatch({ changes: { from: pos, insert: 'x' }, selection: { anchor: pos + 1 }, userEvent: 'input.type' });
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
}

function heapMb() {
  globalThis.gc?.();
  return process.memoryUsage().heapUsed / 1048576;
}

const rows = [];
for (const size of [10_000, 100_000, 1_000_000]) {
  const text = note(size);
  for (const peer of ['stock', 'velk']) {
    const parent = window.document.createElement('div');
    window.document.body.append(parent);
    const before = heapMb();
    let view;
    let editor;
    if (peer === 'stock') {
      view = new EditorView({ parent, state: EditorState.create({ doc: text, extensions: [markdown(), history(), EditorView.lineWrapping] }) });
    } else {
      editor = new MarkdownEditor(parent);
      editor.setState(editor.createState(text, { anchor: Math.floor(text.length / 2) }));
      view = editor.view;
    }
    // The note editor loads a fence's language on first sight (the text names
    // one); a user types after it arrived, so both peers are measured on a
    // complete syntax tree with nothing pending.
    if (editor) await LanguageDescription.matchLanguageName(languages, 'js').load();
    ensureSyntaxTree(view.state, view.state.doc.length, 10_000);
    const loaded = heapMb() - before;
    view.focus();
    const { median, p95 } = measure(view, 200);
    rows.push({ size, peer, median, p95, heap: loaded });
    (editor ?? view).destroy();
    parent.remove();
  }
}
console.log('size       peer   median ms  p95 ms   heap MB');
for (const r of rows) {
  console.log(`${String(r.size).padEnd(10)} ${r.peer.padEnd(6)} ${r.median.toFixed(3).padStart(9)} ${r.p95.toFixed(3).padStart(7)} ${r.heap.toFixed(1).padStart(9)}`);
}
for (const size of [10_000, 100_000, 1_000_000]) {
  const [stock, velk] = ['stock', 'velk'].map((p) => rows.find((r) => r.size === size && r.peer === p));
  console.log(`ratio velk/stock at ${size}: median ${(velk.median / stock.median).toFixed(2)}×`);
}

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
