// Keystroke cost in the real web view on a 5 MB note with the caret at its start, middle and
// end, and on a note that is one 1 MB line, against a bare CodeMirror Markdown editor
// (Markdown, history, wrapping; the page's debug hook builds both). Each peer opens the note
// once a round and types at each caret place in turn; rounds alternate the peers' order.
// Run: VELK_TEST_TIMEOUT=3600 xvfb-run -a -s "-screen 0 1600x1000x24" build/velk-test --run-tests=bench/huge-notes-paint.js
// Prints BENCH lines per case: open (state, view and two frames), keystroke to paint (median,
// p95), the dispatch and its work (dispatch plus what ran in the next frame before this
// script's frame callback) as means, and the median of per-round velk/stock ratios of the work.
const debug = window.velkApp?.debug;
const factory = debug?.createMarkdownEditor;
const stockFactory = debug?.createStockEditor;
const ROUNDS = 2;
const KEYS = 30;
const frame = () => new Promise((r) => requestAnimationFrame((at) => r(at)));
const quantile = (xs, q) => xs.slice().sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const median = (xs) => quantile(xs, 0.5);
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

/** The same mixed prose as bench/editor-paint.js, in paragraphs. */
function prose(n) {
  const para = 'Some **bold** words, a [link](https://example.com), `code` and ==marks== here. ';
  const parts = ['# Title\n\n'];
  let length = parts[0].length, i = 0;
  while (length < n) {
    const piece = (i % 7 === 0 ? '- item ' : '') + para + (i % 3 === 0 ? '\n\n' : '');
    parts.push(piece);
    length += piece.length;
    i++;
  }
  return parts.join('').slice(0, n);
}
/** One line of prose words (no line break until its end). */
function oneLine(n) {
  const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor '.repeat(Math.ceil(n / 78));
  return `${words.slice(0, n)}\n\nafter\n`;
}

const notes = [
  ['5M', prose(5_000_000), ['start', 'middle', 'end']],
  ['1M-line', oneLine(1_000_000), ['start', 'middle', 'end']],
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

function caretAt(doc, where) {
  if (where === 'start') return Math.min(doc.length, 40);
  if (where === 'end') return Math.max(0, doc.length - 10);
  return Math.floor(doc.length / 2);
}

async function typeAt(view, where) {
  const pos = caretAt(view.state.doc, where);
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  await frame(); await frame();
  for (let i = 0; i < 3; i++) { // warm-up
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: 'x' }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
    await frame();
  }
  const out = { paint: [], dispatch: [], work: [] };
  for (let i = 0; i < KEYS; i++) {
    const start = performance.now();
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: 'x' }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
    const dispatched = performance.now();
    const frameStart = await frame();
    const end = performance.now();
    out.paint.push(end - start);
    out.dispatch.push(dispatched - start);
    out.work.push(dispatched - start + Math.max(0, end - Math.max(frameStart, dispatched)));
  }
  return out;
}

async function measure(peer, text, carets) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;overflow:auto;z-index:99999;background:#fff';
  document.body.append(parent);
  const start = performance.now();
  const { view, close } = open(peer, parent, text);
  await frame(); await frame();
  const opened = performance.now() - start;
  const byCaret = {};
  for (const where of carets) byCaret[where] = await typeAt(view, where);
  close();
  parent.remove();
  return { opened, byCaret };
}

test('huge notes: keystroke at start, middle and end, live editor against the bare editor', async () => {
  if (!factory || !stockFactory) throw new Error('the debug hook is missing');
  for (const [name, text, carets] of notes) {
    const all = {};
    const ratios = {};
    const opens = { velk: [], stock: [] };
    for (let round = 0; round < ROUNDS; round++) {
      const got = {};
      for (const peer of round % 2 ? ['stock', 'velk'] : ['velk', 'stock']) got[peer] = await measure(peer, text, carets);
      for (const peer of ['velk', 'stock']) {
        opens[peer].push(got[peer].opened);
        for (const where of carets) {
          const slot = (all[`${where}/${peer}`] ??= { paint: [], dispatch: [], work: [] });
          for (const k of ['paint', 'dispatch', 'work']) slot[k].push(...got[peer].byCaret[where][k]);
        }
      }
      for (const where of carets) {
        (ratios[where] ??= []).push(mean(got.velk.byCaret[where].work) / Math.max(0.01, mean(got.stock.byCaret[where].work)));
      }
    }
    console.log(`BENCH ${name} open velk ${median(opens.velk).toFixed(0)} ms, stock ${median(opens.stock).toFixed(0)} ms`);
    for (const where of carets) {
      for (const peer of ['velk', 'stock']) {
        const r = all[`${where}/${peer}`];
        console.log(`BENCH ${name}/${where}/${peer}: to paint median ${median(r.paint).toFixed(1)} p95 ${quantile(r.paint, 0.95).toFixed(1)} ms; ` +
          `dispatch mean ${mean(r.dispatch).toFixed(2)} ms; work mean ${mean(r.work).toFixed(2)} ms`);
      }
      console.log(`BENCH ${name}/${where} velk/stock work, median of rounds: ${median(ratios[where]).toFixed(2)}x (${ratios[where].map((x) => x.toFixed(2)).join(' ')})`);
    }
  }
});
