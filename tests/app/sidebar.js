// The file tree in the real window: a folder opened as the workspace, only the rows near the
// visible area in the page, folders opening, a click opening a note, the name filter, and a
// file-system change showing up.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/sidebar-' + Date.now();
const sidebar = () => app.sidebar.element;
const rowPaths = () => [...sidebar().querySelectorAll('.tree-row')].map((row) => row.dataset.path);
const row = (path) => sidebar().querySelector(`.tree-row[data-path="${CSS.escape(path)}"]`);

test('a folder with many notes lists folders first and keeps only the rows near the view', async () => {
  await ipc.invoke('make_dir', { path: base });
  await ipc.invoke('write_text_file', { path: `${base}/notes/plan.md`, text: '# Plan\n' });
  await ipc.invoke('write_text_file', { path: `${base}/notes/other.md`, text: '# Other\n' });
  await ipc.invoke('write_text_file', { path: `${base}/.hidden/x.md`, text: 'x' });
  await ipc.invoke('make_dir', { path: `${base}/pics` });
  await ipc.invoke('write_file_bytes', { path: `${base}/pics/a.png`, bytes: [137, 80, 78, 71] });
  for (let i = 1; i <= 300; i++) await ipc.invoke('write_text_file', { path: `${base}/note ${i}.md`, text: `# ${i}\n` });
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  await until(() => rowPaths().includes('note 1.md'), 5000);
  const paths = rowPaths();
  equal(paths.slice(0, 4), ['notes', 'pics', 'note 1.md', 'note 2.md'], 'first rows');
  ok(!paths.some((p) => p.startsWith('.hidden')), 'dot folder listed');
  const visible = Math.ceil(sidebar().querySelector('.file-tree').clientHeight / 27);
  ok(paths.length <= visible + 1 + 14 && paths.length < 302, `${paths.length} rows in the page for ${visible} visible`);
  equal(row('note 1.md').getBoundingClientRect().height, 27, 'row height');
  const tree = sidebar().querySelector('.file-tree');
  tree.scrollTop = 27 * 200;
  await until(() => rowPaths().includes('note 200.md'), 2000);
  ok(!rowPaths().includes('note 1.md'), 'rows far above the view are still in the page');
  tree.scrollTop = 0;
  await until(() => rowPaths().includes('notes'), 2000);
});

test('a click opens a folder, a click on a note opens it and marks its row', async () => {
  row('notes').click();
  await until(() => row('notes/plan.md'), 2000);
  equal(rowPaths().slice(0, 4), ['notes', 'notes/other.md', 'notes/plan.md', 'pics'], 'expanded');
  row('notes/plan.md').click();
  await until(() => app.doc?.name === 'plan.md', 5000);
  await until(() => row('notes/plan.md')?.classList.contains('active'), 2000);
  await until(() => JSON.parse(localStorage.getItem(`velk.expanded.${app.workspace.id}`) ?? '[]').includes('notes'), 2000);
});

test('the name filter keeps the match with its folder; Escape clears it', async () => {
  // A dialog of the fresh profile (if any) would keep the focus.
  for (const close of document.querySelectorAll('.modal-close')) close.click();
  await until(() => !document.querySelector('.modal-close'), 2000);
  app.sidebar.openFileFilter();
  const input = sidebar().querySelector('.tree-filter input');
  equal([document.activeElement === input, input.placeholder], [true, 'Filter files…'], 'filter field');
  input.value = 'other';
  input.dispatchEvent(new Event('input'));
  await until(() => rowPaths().length === 2, 2000);
  equal(rowPaths(), ['notes', 'notes/other.md'], 'filtered');
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await until(() => rowPaths().includes('note 1.md'), 2000);
  equal(input.value, '', 'cleared');
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  ok(sidebar().querySelector('.tree-filter').hidden, 'the second Escape closes the filter');
});

test('a file written on disk shows up after a file-system change', async () => {
  await ipc.invoke('write_text_file', { path: `${base}/notes/fresh.md`, text: 'new\n' });
  window.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root: base, paths: ['notes/fresh.md'] } }));
  await until(() => row('notes/fresh.md'), 3000);
});

test('a poll over the unchanged folder leaves the tree as drawn; a note written since shows up after the next', async () => {
  await until(() => app.indexer.booted && !app.indexer.taskPhase, 10000);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Earlier writes and their watcher notices settle first.
  await sleep(1000);
  const tree = app.sidebar;
  const rebuild = tree.rebuild;
  let drawn = 0;
  tree.rebuild = function (...args) { drawn++; return rebuild.apply(this, args); };
  try {
    await app.indexer.poll();
    await sleep(600);
    equal(drawn, 0, 'redraws after an unchanged poll');
    await ipc.invoke('write_text_file', { path: `${base}/a polled.md`, text: 'polled\n' });
    await app.indexer.poll();
    await until(() => row('a polled.md'), 3000);
    ok(drawn > 0, 'the changed folder was drawn again');
  } finally {
    tree.rebuild = rebuild;
  }
});

test('next and previous file step through the open note’s folder', async () => {
  equal(app.doc?.name, 'plan.md', 'open note');
  await app.sidebar.openAdjacentFile(1);
  equal(app.doc?.name, 'fresh.md', 'wraps within the folder');
  await app.sidebar.openAdjacentFile(1);
  equal(app.doc?.name, 'other.md', 'next');
  await app.sidebar.openAdjacentFile(-1);
  equal(app.doc?.name, 'fresh.md', 'previous');
  await until(() => row('notes/fresh.md')?.classList.contains('active'), 2000);
});

test('reordering folders switches to the manual order and keeps it in the data folder', async () => {
  app.prefs.folderOrder = 'auto';
  ok(app.sidebar.reorderFolders(['pics'], 'notes', true), 'reorder refused');
  await until(() => rowPaths()[0] === 'pics', 2000);
  equal(app.prefs.folderOrder, 'manual', 'folder order');
  const dir = await ipc.invoke('plugin:path|resolve_directory', { directory: 'appData' });
  let stored = null;
  await until(async () => {
    stored = JSON.parse(await ipc.invoke('read_text_file', { path: `${dir}/tree-order.json` }).catch(() => 'null'));
    return stored !== null;
  }, 3000);
  equal([stored.version, Object.values(stored.orders).map((folders) => folders[''])], [1, [['pics', 'notes']]], 'stored order');
});

test('reveal opens the ancestors, flashes the row; a right click gives the item menu', async () => {
  await ipc.invoke('write_text_file', { path: `${base}/notes/deep/inner/far.md`, text: 'far\n' });
  app.sidebar.refresh();
  ok(await app.sidebar.revealEntryPath('notes/deep/inner/far.md'), 'not revealed');
  ok(row('notes/deep/inner/far.md').classList.contains('flash'), 'no flash');
  equal(document.activeElement?.dataset.path, 'notes/deep/inner/far.md', 'focused row');
  const rect = row('notes/deep/inner/far.md').getBoundingClientRect();
  row('notes/deep/inner/far.md').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: rect.left + 20, clientY: rect.top + 5 }));
  const labels = await until(() => {
    const found = [...document.querySelectorAll('.menu-item-label')].map((el) => el.textContent);
    return found.length ? found : null;
  }, 2000);
  for (const label of ['New', 'Open', 'Rename…', 'Move to…', 'Delete…', 'Refresh']) ok(labels.includes(label), `no “${label}” in ${JSON.stringify(labels)}`);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
});

test('dragging a folder into the bottom quarter of its sibling reorders them', async () => {
  app.prefs.folderOrder = 'auto';
  app.sidebar.refresh();
  await until(() => rowPaths()[0] === 'notes', 2000);
  const from = row('notes').getBoundingClientRect();
  const to = row('pics').getBoundingClientRect();
  const fire = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, pointerType: 'mouse' }));
  fire('pointerdown', row('notes'), from.left + 40, from.top + 10);
  fire('pointermove', window, from.left + 40, from.top + 14); // under the threshold: no drag yet
  ok(!window.__velkTreeDrag, 'a drag started under 6 px');
  fire('pointermove', window, to.left + 40, to.bottom - 2);
  equal(window.__velkTreeDrag?.item.path, 'notes', 'drag state');
  ok(row('pics').classList.contains('drop-after'), 'no line after the target');
  fire('pointerup', window, to.left + 40, to.bottom - 2);
  await until(() => rowPaths().filter((p) => !p.includes('/'))[0] === 'pics', 2000);
  equal([app.prefs.folderOrder, window.__velkTreeDrag, document.querySelector('.tree-drag-ghost')], ['manual', undefined, null], 'after the drop');
});

test('a long folder name wraps into a 44 px row; a right click on the background lists the file types', async () => {
  await ipc.invoke('make_dir', { path: `${base}/a folder whose name is far too long for one line of the tree` });
  app.sidebar.refresh();
  await until(() => row('a folder whose name is far too long for one line of the tree'), 3000);
  equal(row('a folder whose name is far too long for one line of the tree').getBoundingClientRect().height, 44, 'wrapped row');
  equal(row('notes').getBoundingClientRect().height, 27, 'plain row');
  const tree = sidebar().querySelector('.file-tree');
  const rect = tree.getBoundingClientRect();
  tree.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: rect.left + 20, clientY: rect.bottom - 5 }));
  const labels = await until(() => {
    const found = [...document.querySelectorAll('.menu-item-label')].map((el) => el.textContent);
    return found.length ? found : null;
  }, 2000);
  ok(labels.includes('File types shown') && labels.includes('Refresh') && !labels.includes('Open'), JSON.stringify(labels));
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
});

test('F2 renames a note in its row through the application; Escape leaves it alone', async () => {
  await ipc.invoke('write_text_file', { path: `${base}/notes/draft.md`, text: 'draft\n' });
  app.sidebar.refresh();
  await until(() => row('notes/draft.md'), 3000);
  // The application's rename, or a stand-in that renames on disk, so the tree's part is what is tested.
  const own = app.renamePathTo;
  const calls = [];
  if (!own) {
    app.renamePathTo = async (_id, path, name) => {
      calls.push([path, name]);
      await ipc.invoke('rename_path', { from: `${base}/${path}`, to: `${base}/notes/${name}.md` });
      return true;
    };
  }
  try {
    const fieldOf = () => sidebar().querySelector('.tree-rename-input');
    row('notes/draft.md').focus();
    row('notes/draft.md').dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', bubbles: true }));
    await until(() => document.activeElement === fieldOf(), 2000);
    equal(fieldOf().value, 'draft', 'field shows the stem');
    fieldOf().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    ok(!fieldOf() && row('notes/draft.md'), 'Escape renamed');
    row('notes/draft.md').focus();
    row('notes/draft.md').dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', bubbles: true }));
    await until(() => document.activeElement === fieldOf(), 2000);
    fieldOf().value = 'final';
    fieldOf().dispatchEvent(new Event('input'));
    fieldOf().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await until(() => row('notes/final.md') && !row('notes/draft.md'), 3000);
    if (!own) equal(calls, [['notes/draft.md', 'final']], 'rename call');
  } finally {
    if (!own) delete app.renamePathTo;
  }
});

test('dragging a note onto a folder hands it to the application with the drag record’s time', async () => {
  const own = app.transferDraggedItems;
  const calls = [];
  app.transferDraggedItems = (...args) => void calls.push(args);
  try {
    const from = row('notes/final.md').getBoundingClientRect();
    const to = row('pics').getBoundingClientRect();
    const fire = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, pointerType: 'mouse' }));
    fire('pointerdown', row('notes/final.md'), from.left + 60, from.top + 10);
    fire('pointermove', window, to.left + 60, to.top + to.height / 2);
    const record = window.__velkTreeDrag;
    ok(record && typeof record.at === 'number' && Date.now() - record.at < 6000, `record ${JSON.stringify(record)}`);
    ok(row('pics').classList.contains('drop-into'), 'folder not marked as the target');
    equal(document.querySelector('.tree-drag-ghost')?.textContent, 'Move final.md', 'ghost');
    fire('pointerup', window, to.left + 60, to.top + to.height / 2);
    equal(calls, [[app.workspace.id, [{ path: 'notes/final.md', name: 'final.md', isFolder: false }], 'pics', false]], 'transfer');
  } finally {
    if (own) app.transferDraggedItems = own;
    else delete app.transferDraggedItems;
  }
});

test('“File History…” in a note’s menu opens its version history', async () => {
  const target = row('notes/final.md');
  const rect = target.getBoundingClientRect();
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: rect.left + 20, clientY: rect.top + 5 }));
  const item = await until(() => [...document.querySelectorAll('.menu-item')].find((el) => el.textContent.includes('File History…')), 2000);
  item.click();
  await until(() => document.querySelector('.modal-history'), 5000);
  equal(app.doc?.name, 'final.md', 'the note was activated first');
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await until(() => !document.querySelector('.modal-history'), 2000);
});
