// args: tests/app/fixtures/split-note.md
// Splitting a window with one tab shows the note in both panes; typing in either pane shows in
// the other and stays out of its undo history. Closing the second pane's last tab merges, a
// window narrower than 760px merges, and the blank page's templates create notes.
const app = window.velkApp;
const bench = app.workbench;
const ipc = window.__VELK_IPC__;
let fixturePath = null;
let fixtureBytes = null;
const tabNames = (root) => [...root.querySelectorAll('.tab .tab-name')].map((t) => t.textContent);

test('one note in two panes: typing in each shows in the other, outside its undo history', async () => {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  fixturePath = app.doc.location.path;
  fixtureBytes = await ipc.invoke('read_file_bytes', { path: fixturePath });
  // A file outside every workspace shows its folder before its name.
  equal(tabNames(document.querySelector('.titlebar')).join(','), 'f../split-note.md', 'one tab in the title bar');
  ok(app.run('view.splitRight'), 'split command runs');
  await until(() => bench.split.enabled && bench.split.secondShownId === app.doc.id, 3000);
  const first = bench.pane.view;
  const second = bench.split.pane.view;
  ok(first !== second, 'two editors');
  ok(document.querySelectorAll('.work-area .cm-editor').length === 2, 'both editors are in the work area');
  equal(document.querySelectorAll('.tabbar').length, 2, 'a tab bar per pane');
  ok(app.view === second, 'the second pane has the focus');

  second.dispatch({ changes: { from: second.state.doc.length, insert: 'typed right\n' }, userEvent: 'input.type' });
  await until(() => first.state.doc.toString().endsWith('typed right\n'), 1000);
  first.dispatch({ changes: { from: 0, insert: 'L:' }, userEvent: 'input.type' });
  await until(() => second.state.doc.toString().startsWith('L:'), 1000);
  equal(first.state.doc.toString(), second.state.doc.toString(), 'same text in both panes');
  ok(document.querySelector('.tab.active').classList.contains('dirty'), 'the tab is marked dirty');

  // Undo in the second pane takes back its own typing, not the first pane's.
  second.focus();
  second.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }));
  await until(() => !second.state.doc.toString().includes('typed right'), 1000);
  ok(second.state.doc.toString().startsWith('L:'), 'the other pane\'s edit stays');
  await until(() => !first.state.doc.toString().includes('typed right'), 1000);

  bench.split.scheduleSave();
  await until(() => localStorage.getItem('velk.split-layout:' + (app.docs.currentWorkspaceId ?? 'library')) !== null, 1000);
  equal(localStorage.getItem('velk.split-orientation'), 'horizontal', 'orientation remembered');
});

test('closing the last tab of the second pane merges the split', async () => {
  bench.split.merge();
  const doc = app.doc;
  const other = app.docs.createUntitled('');
  ok(await bench.split.splitWithDoc(other, 'horizontal', { duplicate: false }), 'split with the new tab');
  await until(() => bench.split.secondActiveId === other.id, 2000);
  equal(doc.panes, 1, 'the note stays in the first pane only');
  equal(other.panes, 2, 'the new tab is in the second pane only');
  equal(tabNames(document.querySelector('.split-second-tabs')).length, 1, 'the second tab bar lists it');
  await bench.closeDocument(other);
  await until(() => !bench.split.enabled, 2000);
  ok(!document.querySelector('.work-area').classList.contains('is-split'), 'one pane again');
  ok(app.doc === doc, 'the note stays active');
});

test('a window narrower than 760px merges the split', async () => {
  app.run('view.splitDown');
  await until(() => bench.split.enabled, 2000);
  ok(document.querySelector('.work-area').classList.contains('split-vertical'), 'one above the other');
  // The window's own width property is put back afterwards (WebKit keeps it on the window itself).
  const own = Object.getOwnPropertyDescriptor(window, 'innerWidth');
  Object.defineProperty(window, 'innerWidth', { configurable: true, get: () => 759 });
  try {
    window.dispatchEvent(new Event('resize'));
    await until(() => !bench.split.enabled, 1000);
    ok(!app.run('view.splitRight') || !bench.split.enabled, 'no split while narrow');
  } finally {
    if (own) Object.defineProperty(window, 'innerWidth', own);
    else delete window.innerWidth;
  }
});

test('the blank page offers templates that create notes in the interface language', async () => {
  // Every tab closes (a first start may have opened its welcome note beside the fixture).
  const closing = bench.closeDocList([...app.docs.docs]);
  // The note has unsaved typing: the save question is answered with "Don't Save".
  const dontSave = () => [...document.querySelectorAll('button')].find((b) => b.textContent === "Don't Save");
  await until(() => dontSave() || app.doc === null, 2000);
  dontSave()?.click();
  ok(await closing, 'the tabs close');
  await until(() => app.doc === null, 2000);
  const page = document.querySelector('.blank-page');
  ok(page && getComputedStyle(page).display !== 'none', 'the blank page shows');
  ok(page.querySelector('[data-command="file.new"]'), 'New document is offered');
  page.querySelector('[data-template="table"]').click();
  await until(() => app.doc && app.view && app.view.state.doc.toString().startsWith('| Item'), 2000);
  equal(app.view.state.doc.toString(), '| Item | Status |\n| --- | --- |\n| Example | In progress |\n', 'table template');
  ok(getComputedStyle(page).display === 'none', 'the blank page hides again');
});

test('the note file is put back', async () => {
  ok(fixturePath && fixtureBytes, 'fixture read');
  await ipc.invoke('write_file_bytes', { path: fixturePath, bytes: Array.from(new Uint8Array(fixtureBytes)) });
});

