// In-app half of bench/file-tree.sh (run that; it makes the folders under /tmp/velk-bench-tree).
// For each folder: first rows of the file tree from a cold scan and from the stored snapshot;
// then every folder expanded and the whole tree scrolled a view at a time, timing each step
// to its painted frame. The peer is a plain list with every row in the page, built and
// scrolled the same way.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const app = window.velkApp;
const ROOT = '/tmp/velk-bench-tree';
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
// A frame callback runs before the paint; a message posted from it is handled after.
const painted = () => new Promise((r) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => r();
  channel.port2.postMessage(0);
}));
// Finer than the runner's `until` (25 ms steps): the figures are a few hundred milliseconds.
const poll = async (check, ms) => {
  const end = performance.now() + ms;
  while (!check()) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${String(check)}`);
    await new Promise((r) => setTimeout(r, 0));
  }
};
const sorted = (xs) => xs.slice().sort((a, b) => a - b);
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const tree = () => app.sidebar.element.querySelector('.file-tree');
const firstRow = () => app.sidebar.element.querySelector('.tree-row');

async function timeToRows(start) {
  const t0 = performance.now();
  await start();
  await poll(() => firstRow(), 60000);
  await painted();
  return performance.now() - t0;
}

/**
 * Scrolls a scroller from top to bottom; per step the main-thread work (the scroll, the
 * virtual list's redraw when given, style and layout) and the time to the painted frame.
 */
async function scrollFrames(scroller, redraw = () => {}, paint = true, frames = 200) {
  scroller.scrollTop = 0;
  await painted();
  const work = [];
  const toPaint = [];
  // A view per step, or larger steps so that the whole tree takes at most `frames` frames.
  const step = Math.max(scroller.clientHeight, Math.ceil(scroller.scrollHeight / frames));
  for (let y = step; y < scroller.scrollHeight; y += step) {
    const t0 = performance.now();
    scroller.scrollTop = y;
    redraw();
    void scroller.lastElementChild?.getBoundingClientRect().top; // style and layout now
    work.push(performance.now() - t0);
    if (!paint) {
      await new Promise((r) => setTimeout(r, 0));
      continue;
    }
    await painted();
    toPaint.push(performance.now() - t0);
  }
  return { work, toPaint };
}

function report(label, times) {
  if (!times.length) return;
  const over = times.filter((t) => t > 16.7).length;
  console.log(`BENCH ${label}: ${times.length} frames, median ${pct(times, 0.5).toFixed(1)} ms, p95 ${pct(times, 0.95).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms, ${over} over 16.7 ms`);
}

/** The peer: every row in the page at once, in a scroller of the tree's size. */
async function plainList(rows, paint) {
  const box = tree().getBoundingClientRect();
  const scroller = document.createElement('div');
  scroller.style.cssText = `position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow:auto;z-index:50;background:var(--ui-panel)`;
  const t0 = performance.now();
  const list = document.createDocumentFragment();
  for (const { entry, depth } of rows) {
    const row = document.createElement('div');
    row.className = 'tree-row';
    row.style.cssText = `position:static;height:27px;padding-left:${8 + 16 * depth}px`;
    const name = document.createElement('span');
    name.className = 'tree-name';
    name.textContent = entry.name;
    row.append(name);
    list.append(row);
  }
  scroller.append(list);
  document.body.append(scroller);
  // Said at once: with 100,000 rows the first paint may not come within the run's time.
  console.log(`BENCH tree plain list (peer): ${rows.length} rows built in ${(performance.now() - t0).toFixed(0)} ms before the first paint`);
  await painted();
  const first = performance.now() - t0;
  // 100,000 plain rows take most of a run to build: fewer, longer steps through them.
  const frames = await scrollFrames(scroller, () => {}, paint, paint ? 200 : 40);
  scroller.remove();
  return { first, ...frames };
}

// bench/file-tree.sh runs the program once per folder (FOLDER) and, for the large one, once per
// part (PART: open, scroll, peer), since the test runner gives a run 120 s.
const FOLDERS = { 'notes-10k': '10,000 notes', 'files-100k': '100,000 files' };
for (const [folder, label] of Object.entries(FOLDERS).filter(([name]) => typeof FOLDER === 'undefined' || name === FOLDER)) {
  test(`file tree: ${label}`, async () => {
    const root = `${ROOT}/${folder}`;
    const part = (name) => typeof PART === 'undefined' || PART === name;
    const exists = await window.__VELK_IPC__.invoke('stat_file', { path: `${root}/.complete` }).catch(() => null);
    ok(exists, `run bench/file-tree.sh: ${root} is missing`);
    const cold = await timeToRows(() => app.openDesktopWorkspace(root));
    const workspace = app.workspace;
    equal(workspace?.root, root, 'workspace');
    if (part('open')) {
      // Let the scan's snapshot be stored, then read the tree again as a new start would.
      await new Promise((r) => setTimeout(r, 3000));
      const snapshot = await timeToRows(async () => {
        app.sidebar.setWorkspace(null);
        workspace.setLazy(true);
        workspace.setLazy(false);
        app.sidebar.setWorkspace(workspace);
      });
      console.log(`BENCH tree ${label}: first rows cold ${cold.toFixed(0)} ms (goal < 1000), from the snapshot ${snapshot.toFixed(0)} ms (goal < 300)`);
    }
    if (!part('scroll') && !part('peer')) return;

    for (const row of app.sidebar.rows) if (row.entry.kind === 'directory') app.sidebar.expanded.add(row.entry.path);
    app.sidebar.refresh();
    await poll(() => app.sidebar.rows.length > 10000, 60000);
    const rows = app.sidebar.rows;
    // Software painting under Xvfb costs tens of milliseconds a frame: with 100,000 rows the
    // frames to paint would not fit the runner's 120 s, so only the work per frame is timed.
    const paint = rows.length < 50000;
    const script = [];
    let ours = { work: [], toPaint: [] };
    if (part('scroll')) {
      await frame();
      const t0 = performance.now();
      app.sidebar.treeStale = true;
      await app.sidebar.renderFiles();
      await painted();
      console.log(`BENCH tree ${label}: ${rows.length} rows expanded; virtual list re-read, flatten and draw to paint ${(performance.now() - t0).toFixed(0)} ms`);
      // The redraw the scroll would run in its next frame, run here so that it is timed.
      ours = await scrollFrames(tree(), () => {
        const t = performance.now();
        app.sidebar.draw(false);
        script.push(performance.now() - t);
      }, paint);
    }
    const peer = part('peer') ? await plainList(rows, paint) : { work: [], toPaint: [] };
    if (part('peer')) console.log(`BENCH tree ${label}: ${rows.length} rows, plain list (peer) built and painted in ${peer.first.toFixed(0)} ms`);
    report(`tree ${label} scroll, the virtual list's redraw script alone`, script);
    report(`tree ${label} scroll work per frame, virtual list`, ours.work);
    report(`tree ${label} scroll work per frame, plain list (peer)`, peer.work);
    report(`tree ${label} scroll to painted frame (Xvfb software paint), virtual list`, ours.toPaint);
    report(`tree ${label} scroll to painted frame (Xvfb software paint), plain list (peer)`, peer.toPaint);
    app.sidebar.expanded.clear();
  });
}
