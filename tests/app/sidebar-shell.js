// The sidebar around the tree in the real window: tabs and panel moves, the favourites section
// with its limit, its file and a missing favourite, the recent pane, and the two-column list.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/sidebar-shell-' + Date.now();
const shell = () => app.sidebar;
const tabs = () => [...shell().tabStrip.querySelectorAll('.sidebar-tab')].map((tab) => tab.dataset.tab);
for (const close of document.querySelectorAll('.modal-close')) close.click();

await ipc.invoke('write_text_file', { path: `${base}/Welcome.md`, text: '# Welcome\n\nHello there.\n\n## Part A\n\nA.\n\n### Deep\n\n## Part B\n' });
await ipc.invoke('write_text_file', { path: `${base}/Projects/Projects.md`, text: '# Projects\n\nIndex of projects.\n' });
await ipc.invoke('write_text_file', { path: `${base}/Projects/Alpha.md`, text: 'Alpha plan in words.\n' });
await ipc.invoke('write_text_file', { path: `${base}/Projects/Beta.md`, text: '# Only a title\n' });
for (let i = 1; i <= 11; i++) await ipc.invoke('write_text_file', { path: `${base}/n/${String(i).padStart(2, '0')}.md`, text: `note ${i}\n` });
await app.openDesktopWorkspace(base);
await until(() => app.workspace?.root === base, 5000);
const id = app.workspace.id;

test('outline and recent tabs follow their placement; a tab command closes its own tab', async () => {
  app.moveSidePanel('outline', 'left');
  equal([app.prefs.sidebarPanelPlacement.outline, app.prefs.sidebarOutlineVisible], ['left', true], 'placement and mirror');
  equal([app.sidebarOpen(), shell().tab, tabs().includes('outline')], [true, 'outline', true], 'opened on the outline tab');
  app.moveSidePanel('outline', 'right');
  equal([tabs().includes('outline'), shell().tab, app.prefs.sidebarOutlineVisible], [false, 'files', false], 'tab gone, back on files');
  app.moveSidePanel('recent', 'hidden');
  ok(!tabs().includes('recent'), 'recent tab hidden');
  app.run('view.recentSidebar');
  equal([app.prefs.sidebarPanelPlacement.recent, shell().tab], ['left', 'recent'], 'the command brings the recent panel back');
  app.run('view.search');
  equal([shell().tab, shell().panes.search.contains(app.searchPanel.tab.element)], ['search', true], 'the search pane on its tab');
  app.run('view.files');
  equal(shell().tab, 'files', 'files tab');
  app.run('view.files');
  equal(app.sidebarOpen(), false, 'the files command closed the sidebar showing files');
  app.run('view.sidebar');
  equal([app.sidebarOpen(), app.prefs.sidebarVisible], [true, true], 'reopened and remembered');
});

test('the outline pane nests headings, keeps folds per document and jumps to a heading', async () => {
  await app.workbench.openWorkspaceFile(id, 'Welcome.md');
  await until(() => app.view?.state.doc.toString().startsWith('# Welcome'), 5000);
  app.showSidebarTab('outline');
  const items = () => [...shell().panes.outline.querySelectorAll('.outline-item')].map((item) => item.dataset.key);
  await until(() => items().length === 4, 2000);
  equal(items(), ['1:Welcome#0', '2:Part A#0', '3:Deep#0', '2:Part B#0'], 'keys');
  shell().panes.outline.querySelector('[data-key="2:Part A#0"] .outline-chevron').click();
  equal(items(), ['1:Welcome#0', '2:Part A#0', '2:Part B#0'], 'folded');
  equal(JSON.parse(localStorage.getItem(`velk.outline-collapsed:workspace:${id}:Welcome.md`)), ['2:Part A#0'], 'stored');
  shell().panes.outline.querySelector('[data-key="2:Part B#0"]').click();
  const line = app.view.state.doc.lineAt(app.view.state.selection.main.head);
  equal(line.text, '## Part B', 'cursor on the heading');
  equal(app.view.state.selection.main.head, line.to, 'at its end');
  shell().highlightOutline();
  equal(shell().panes.outline.querySelector('.outline-item.active')?.dataset.key, '2:Part B#0', 'active heading');
  app.moveSidePanel('outline', 'right');
});

test('the recent pane lists the opened note first with its time', async () => {
  app.showSidebarTab('recent');
  await until(() => shell().panes.recent.querySelector('.recent-row.is-file'), 2000);
  const first = shell().panes.recent.querySelector('.recent-row.is-file');
  equal([first.dataset.path, first.querySelector('.recent-time').textContent], ['Welcome.md', 'just now'], 'first row');
  ok(shell().panes.recent.querySelector('.recent-heading')?.textContent === 'Workspaces', 'workspaces heading');
  app.showSidebarTab('files');
});

test('favourites: newest first, ten at most, kept in the data file, a missing one removable', async () => {
  const section = shell().favoritesSection;
  for (const item of [...app.favorites.items]) await app.removeFavorite(item.workspaceId, item.path);
  ok(section.hidden, 'hidden while empty');
  equal(section.dataset.treeDrop, 'favorites', 'drop target');
  for (let i = 1; i <= 10; i++) ok(await app.addFavorite(id, `n/${String(i).padStart(2, '0')}.md`), `favourite ${i}`);
  equal(await app.addFavorite(id, 'n/11.md'), false, 'the eleventh is refused');
  await until(() => section.querySelectorAll('.favorite-row').length === 10, 2000);
  equal(section.querySelector('.favorites-count').textContent, '10', 'count');
  equal(section.querySelector('.favorite-row .favorite-name').textContent, '10', 'newest first, without extension');
  const dataDir = await ipc.invoke('plugin:path|resolve_directory', { directory: 'appData' });
  const stored = JSON.parse(await ipc.invoke('read_text_file', { path: `${dataDir}/favorites.json` }));
  equal(stored.items.length, 10, 'favorites file');
  await app.removeFavorite(id, 'n/01.md');
  // A favourite of a workspace that is not registered shows as missing and goes with ×.
  app.favorites.items.push({ workspaceId: 'desktop:/gone', workspaceName: 'Gone', path: 'x.md', name: 'x.md', addedAt: Date.now() + 1000 });
  shell().renderFavorites();
  const missing = section.querySelector('.favorite-row.is-missing');
  equal([missing?.dataset.path, missing?.title], ['x.md', 'File is gone or its workspace is not open; click × to remove'], 'missing row');
  equal(missing.querySelector('.favorite-place').textContent, 'Gone', 'workspace label');
  missing.querySelector('.favorite-remove').click();
  await until(() => !section.querySelector('.favorite-row.is-missing'), 2000);
  ok(!app.favoriteHas('desktop:/gone', 'x.md'), 'removed');
});

test('two columns: folders-only tree, the folder note first, excerpts loaded near view', async () => {
  app.prefs.sidebarSplit = true;
  shell().setSplitMode(true);
  ok(window.innerWidth >= 1120, `window ${window.innerWidth} px`);
  equal([shell().splitShown, shell().splitToggle.title], [true, 'View style: two columns (click for single)'], 'two columns');
  await until(() => shell().element.querySelector('.tree-row[data-path="Projects"]'), 3000);
  ok(!shell().element.querySelector('.tree-row[data-path="Welcome.md"]'), 'no files in the tree');
  ok(shell().element.getBoundingClientRect().width >= 380, 'two-column width');
  shell().element.querySelector('.tree-row[data-path="Projects"]').click();
  const list = () => [...shell().fileList.element.querySelectorAll('.file-list-row')].map((row) => row.dataset.path);
  await until(() => list()[0] === 'Projects/Projects.md', 3000);
  equal(list(), ['Projects/Projects.md', 'Projects/Alpha.md', 'Projects/Beta.md'], 'rows');
  equal(shell().fileList.element.querySelector('.file-row-badge')?.textContent, 'Folder note', 'badge');
  const excerpt = (path) => shell().fileList.element.querySelector(`.file-list-row[data-path="${path}"] .file-row-excerpt`)?.textContent;
  await until(() => excerpt('Projects/Alpha.md') && excerpt('Projects/Beta.md'), 4000);
  equal([excerpt('Projects/Alpha.md'), excerpt('Projects/Beta.md')], ['Alpha plan in words.', 'Title only · no body'], 'excerpts');
  shell().fileList.element.querySelector('.file-list-up').click();
  await until(() => shell().fileList.element.querySelector('.file-list-name')?.textContent === 'All files', 2000);
  // The Cards lens shows the folder browser's cards in place of the rows.
  await until(() => app.folderBrowserEnabled?.() === true, 10000);
  shell().fileList.element.querySelector('.lens-cards').click();
  await until(() => shell().fileList.element.querySelector('.file-list-cards:not([hidden]) .fc-card[data-path]'), 4000);
  ok(shell().fileList.element.querySelector('.file-list-scroller').hidden, 'rows hidden');
  shell().fileList.element.querySelector('.lens-list').click();
  ok(shell().fileList.element.querySelector('.lens-list').classList.contains('is-active'), 'back to the list');
  app.prefs.sidebarSplit = false;
  shell().setSplitMode(false);
  await until(() => shell().element.querySelector('.tree-row[data-path="Welcome.md"]'), 3000);
});
