// Keystroke-to-paint latency and per-keystroke work of the live editor in the real web view,
// on notes of 10k, 100k and 1M characters, against a bare CodeMirror Markdown editor
// (Markdown, history, wrapping) in the same window, and a plain contenteditable as the
// floor a browser gives.
// Run: xvfb-run -a build/velk-test --run-tests=bench/editor-paint.js   (prints BENCH lines)
// Per keystroke: keystroke to paint (until the next frame's callbacks run: waiting for the
// frame included), the dispatch (script until the view is updated), and the work of both:
// the dispatch plus what ran in the next frame before this script's frame callback (the
// editors' measure, which brings style and layout up to date). Rounds alternate the peers'
// order; latency is given as median and p95 over all keystrokes, the dispatch and the work
// as means (the clock has a resolution of a millisecond) and the median of per-round ratios.
const debug = window.velkApp?.debug;
const factory = debug?.createMarkdownEditor;
const stockFactory = debug?.createStockEditor;
const ROUNDS = 3;
const KEYS = 100;
const frame = () => new Promise((r) => requestAnimationFrame((at) => r(at)));
const sample = (n) => {
  const para = 'Some **bold** words, a [link](https://example.com), `code` and ==marks== here. ';
  let out = '# Title\n\n';
  while (out.length < n) out += (out.length % 7 === 0 ? '- item ' : '') + para + (out.length % 3 === 0 ? '\n\n' : '');
  return out.slice(0, n);
};
const quantile = (xs, q) => xs.slice().sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const median = (xs) => quantile(xs, 0.5);
// The web view's clock counts whole milliseconds here: short spans are given as means.
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

function open(peer, parent, text) {
  if (peer === 'stock') {
    const view = stockFactory(parent, text);
    return { view, close: () => view.destroy() };
  }
  const editor = factory(parent, {}, {}, {});
  editor.setState(editor.createState(text));
  return { view: editor.view, close: () => editor.destroy() };
}

async function measure(peer, text) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;overflow:auto;z-index:99999;background:#fff';
  document.body.append(parent);
  const { view, close } = open(peer, parent, text);
  await frame(); await frame();
  const pos = Math.floor(view.state.doc.length / 2);
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  await frame(); await frame();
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
  out.memory = performance.memory ? Math.round(performance.memory.usedJSHeapSize / 1048576) : null;
  close();
  parent.remove();
  return out;
}

async function measureFloor() {
  const d = document.createElement('div');
  d.contentEditable = 'true';
  d.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;overflow:auto;z-index:99999;background:#fff;white-space:pre-wrap';
  d.textContent = sample(100000);
  document.body.append(d);
  await frame();
  const times = [];
  for (let i = 0; i < 40; i++) {
    const start = performance.now();
    d.firstChild.insertData(50000, 'x');
    await frame();
    times.push(performance.now() - start);
  }
  d.remove();
  return median(times);
}

const fixed = (x) => x.toFixed(1);

test('keystroke to paint', async () => {
  ok(factory, 'the page has no editor factory');
  ok(stockFactory, 'the page has no stock editor factory');
  const floor = await measureFloor();
  console.log(`BENCH plain contenteditable 100k: median ${floor.toFixed(1)} ms per keystroke to paint`);
  for (const size of [10000, 100000, 1000000]) {
    const text = sample(size);
    const all = { velk: { paint: [], dispatch: [], work: [] }, stock: { paint: [], dispatch: [], work: [] } };
    const ratios = { dispatch: [], work: [] };
    let memory = null;
    for (let round = 0; round < ROUNDS; round++) {
      const got = {};
      for (const peer of round % 2 ? ['velk', 'stock'] : ['stock', 'velk']) got[peer] = await measure(peer, text);
      for (const peer of ['velk', 'stock']) for (const k of ['paint', 'dispatch', 'work']) all[peer][k].push(...got[peer][k]);
      for (const k of ['dispatch', 'work']) ratios[k].push(mean(got.velk[k]) / Math.max(0.01, mean(got.stock[k])));
      memory = got.velk.memory;
    }
    for (const peer of ['velk', 'stock']) {
      const r = all[peer];
      console.log(`BENCH ${peer === 'velk' ? 'live editor' : 'stock editor'} ${size / 1000}k chars: keystroke to paint median ${fixed(median(r.paint))} ms, ` +
        `p95 ${fixed(quantile(r.paint, 0.95))} ms, worst ${fixed(Math.max(...r.paint))} ms; dispatch mean ${mean(r.dispatch).toFixed(2)} ms, ` +
        `p95 ${fixed(quantile(r.dispatch, 0.95))}; work mean ${mean(r.work).toFixed(2)} ms, p95 ${fixed(quantile(r.work, 0.95))}` +
        (peer === 'velk' && memory !== null ? `, JS heap ${memory} MB` : ''));
    }
    const show = (k) => `${median(ratios[k]).toFixed(2)}x (${ratios[k].map((x) => x.toFixed(2)).join(' ')})`;
    console.log(`BENCH velk/stock ${size / 1000}k, median of rounds: dispatch ${show('dispatch')}; work ${show('work')}`);
  }
});
