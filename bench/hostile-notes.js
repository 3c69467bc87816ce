// Hostile notes in the real web view: thousands of nested quote and list levels on one line,
// deep inline delimiters, and a 50 KB display formula. For each, the live editor and a bare
// CodeMirror Markdown editor (the page's debug hook builds both) open the note and take
// keystrokes at its deepest text; rounds alternate the peers' order.
// Run: VELK_TEST_TIMEOUT=1800 xvfb-run -a -s "-screen 0 1600x1000x24" build/velk-test --run-tests=bench/hostile-notes.js
// (a build before the quote fixes needs the long time-out: its quote notes took 20 s or more each)
// Prints BENCH lines: open (state, view and two frames, ms) and keystroke to paint (median, ms).
const debug = window.velkApp?.debug;
const factory = debug?.createMarkdownEditor;
const stockFactory = debug?.createStockEditor;
const ROUNDS = 3;
const KEYS = 10;
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const formula = Array.from({ length: 1700 }, (_, i) => `x_{${i}}^{2} + `).join('');
const notes = [
  ['quote-10k', `${'>'.repeat(10000)} deep text\n\nafter\n`, 10001],
  ['spaced-quote-10k', `${'> '.repeat(10000)}deep text\n\nafter\n`, 20000],
  ['list-10k', `${'- '.repeat(10000)}deep text\n\nafter\n`, 20000],
  ['inline-40k', `${'*'.repeat(20000)}deep text${'*'.repeat(20000)}\n\nafter\n`, 20004],
  ['formula-50k', `Before\n\n$$\n${formula}1\n$$\n\nafter\n`, 3],
];

function open(peer, parent, text) {
  if (peer === 'stock') {
    const view = stockFactory(parent, text);
    return { view, close: () => view.destroy() };
  }
  const editor = factory(parent, {}, {}, {});
  editor.setState(editor.createState(text));
  return { view: editor.view, close: () => editor.destroy() };
}

async function measure(peer, text, at) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;overflow:auto;z-index:99999;background:#fff';
  document.body.append(parent);
  const start = performance.now();
  const { view, close } = open(peer, parent, text);
  await frame(); await frame();
  const opened = performance.now() - start;
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  await frame();
  const keys = [];
  for (let i = 0; i < KEYS; i++) {
    const t = performance.now();
    const head = view.state.selection.main.head;
    view.dispatch({ changes: { from: head, insert: 'x' }, selection: { anchor: head + 1 }, userEvent: 'input.type' });
    await frame();
    keys.push(performance.now() - t);
  }
  close();
  parent.remove();
  return { opened, key: median(keys) };
}

test('hostile notes: open and keystroke, live editor against the bare editor', async () => {
  if (!factory || !stockFactory) throw new Error('the debug hook is missing');
  const rows = {};
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, text, at] of notes) {
      for (const peer of round % 2 ? ['stock', 'velk'] : ['velk', 'stock']) {
        const r = await measure(peer, text, at);
        (rows[`${name}/${peer}`] ??= []).push(r);
      }
    }
  }
  for (const [key, runs] of Object.entries(rows)) {
    console.log(`BENCH ${key.padEnd(24)} open ${median(runs.map((r) => r.opened)).toFixed(0).padStart(6)} ms  key ${median(runs.map((r) => r.key)).toFixed(0).padStart(5)} ms`);
  }
});
