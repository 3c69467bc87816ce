// Keystroke-to-paint latency and memory of the live editor in the real web view, on notes of
// 10k, 100k and 1M characters, against a plain contenteditable as the floor a browser gives.
// Run: xvfb-run -a build/velk --run-tests=bench/editor-paint.js   (prints BENCH lines)
const factory = window.velkApp?.debug?.createMarkdownEditor;
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const sample = (n) => {
  const para = 'Some **bold** words, a [link](https://example.com), `code` and ==marks== here. ';
  let out = '# Title\n\n';
  while (out.length < n) out += (out.length % 7 === 0 ? '- item ' : '') + para + (out.length % 3 === 0 ? '\n\n' : '');
  return out.slice(0, n);
};
const quantile = (xs, q) => xs.slice().sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const median = (xs) => quantile(xs, 0.5);

async function measure(size) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;overflow:auto;z-index:99999;background:#fff';
  document.body.append(parent);
  const editor = factory(parent, {}, {}, {});
  editor.setState(editor.createState(sample(size)));
  const view = editor.view;
  await frame(); await frame();
  const pos = Math.floor(view.state.doc.length / 2);
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  await frame();
  const times = [];
  for (let i = 0; i < 100; i++) {
    const start = performance.now();
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: 'x' }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
    await frame();
    times.push(performance.now() - start);
  }
  const memory = performance.memory ? Math.round(performance.memory.usedJSHeapSize / 1048576) : null;
  editor.destroy();
  parent.remove();
  return { median: median(times), p95: quantile(times, 0.95), worst: Math.max(...times), memory };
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

test('keystroke to paint', async () => {
  ok(factory, 'the page has no editor factory');
  const floor = await measureFloor();
  console.log(`BENCH plain contenteditable 100k: median ${floor.toFixed(1)} ms per keystroke to paint`);
  for (const size of [10000, 100000, 1000000]) {
    const r = await measure(size);
    console.log(`BENCH live editor ${size / 1000}k chars: median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms, worst ${r.worst.toFixed(1)} ms` +
      (r.memory !== null ? `, JS heap ${r.memory} MB` : '') + ` (${(r.median / floor).toFixed(1)}x the plain floor)`);
  }
});
