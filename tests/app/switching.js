// Switching documents in the real window: the cursor and the line at the top come back when
// a note is shown again, and a restored tab whose file is gone closes itself with a notice.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/switching-' + Date.now();
await ipc.invoke('make_dir', { path: base });
const frames = (n) => new Promise((resolve) => {
  const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
  step(n);
});
const topLine = (view) => {
  const top = view.scrollDOM.getBoundingClientRect().top;
  const block = view.lineBlockAtHeight(top + 1 - view.documentTop);
  return { line: view.state.doc.lineAt(block.from).number, offset: block.top + view.documentTop - top };
};

test('the cursor and the scrolled-to line come back after switching away and back', async () => {
  const long = Array.from({ length: 400 }, (_, i) => `Line ${i + 1} ` + 'word '.repeat((i % 7) * 6)).join('\n') + '\n';
  await ipc.invoke('write_text_file', { path: base + '/long.md', text: long });
  await ipc.invoke('write_text_file', { path: base + '/short.md', text: 'short\n' });
  await app.openDesktopFile(base + '/long.md');
  const long1 = app.doc;
  const view = app.view;
  const cursor = view.state.doc.line(230).from + 3;
  view.dispatch({ selection: { anchor: cursor } });
  view.scrollDOM.scrollTop = 3000;
  await frames(3);
  const before = topLine(view);
  ok(before.line > 20, `scrolled to line ${before.line}`);

  await app.openDesktopFile(base + '/short.md');
  equal(app.view.state.doc.toString(), 'short\n', 'the other note is shown');
  ok(app.view.scrollDOM.scrollTop === 0, 'the other note starts at the top');
  await app.activate(long1);
  await frames(8);
  equal(app.view.state.selection.main.head, cursor, 'cursor');
  const after = topLine(app.view);
  equal(after.line, before.line, 'the line at the top');
  ok(Math.abs(after.offset - before.offset) <= 2, `offset ${after.offset} vs ${before.offset}`);
});

test('a restored tab whose file is gone closes itself with a notice', async () => {
  const shown = app.doc;
  const gone = app.docs.createUntitled();
  Object.assign(gone, { location: { kind: 'desktop', path: base + '/gone.md' }, name: 'gone.md', loaded: false, lazy: true, text: '', savedText: '' });
  await app.activate(gone);
  ok(!app.docs.docs.includes(gone), 'the tab is closed');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('“gone.md” is no longer there; the tab was closed.')), 'notice');
  ok(app.doc === shown, 'the shown note stays active');
});
