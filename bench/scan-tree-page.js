// In-app half of bench/scan-tree-page.sh (run that; it makes the tree and sets ROOT, ROUNDS).
// Per round, in this order: the bare call through the command channel (native scan, the
// answer's transfer to the page, its text decoded and JSON.parse), the same call through
// the page's typed seam (adds the decode of every row), and JSON.parse of the same text
// alone. Medians over the rounds.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test('scan_tree answer on the page', async () => {
  const files = window.velkApp.docs.desktopFS;
  ok(files, 'the desktop file commands are missing');
  const call = [], typed = [], decode = [], parse = [];
  let rows = [], decodedRows = 0, bytes = 0;
  const bare = async () => {
    const t = performance.now();
    rows = await window.__VELK_IPC__.invoke('scan_tree', { root: ROOT, maxDepth: 10 });
    return performance.now() - t;
  };
  const throughSeam = async () => {
    const t = performance.now();
    const decoded = await files.scanTree(ROOT, 10);
    decodedRows = decoded.length;
    return performance.now() - t;
  };
  for (let round = 0; round < ROUNDS; ++round) {
    // The order alternates so that drift in the machine's load falls on both alike.
    let c, d;
    if (round % 2) {
      c = await bare();
      d = await throughSeam();
    } else {
      d = await throughSeam();
      c = await bare();
    }
    call.push(c);
    typed.push(d);
    decode.push(d - c);
    const text = JSON.stringify(rows);
    bytes = new TextEncoder().encode(text).length;
    const t = performance.now();
    JSON.parse(text);
    parse.push(performance.now() - t);
  }
  ok(rows.length > 75000, `only ${rows.length} rows`);
  equal(decodedRows, rows.length, 'decoded rows');
  const [c, d, x, p] = [median(call), median(typed), median(decode), median(parse)];
  console.log(`BENCH scan_tree page: ${rows.length} rows, ${(bytes / 1e6).toFixed(1)} MB; call ${c.toFixed(0)} ms, ` +
    `with the decode ${d.toFixed(0)} ms (decode, median of the rounds' differences, ${x.toFixed(0)} ms), JSON.parse alone ${p.toFixed(0)} ms`);
});
