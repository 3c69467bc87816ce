// The calendar, the graphs and the folder cards on plugin contexts in the real window: a day of
// the calendar panel opens its daily note after the question, the global graph draws a small
// linked workspace, and a folder opens in the cards view where a card opens its note.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/builtin-views-' + (await ipc.invoke('process_started_ms'));
await ipc.invoke('make_dir', { path: base + '/Projects' });
await ipc.invoke('write_text_file', { path: base + '/Home.md', text: '# Home\n\n[[Ideas]] and [[Projects/Alpha]]\n' });
await ipc.invoke('write_text_file', { path: base + '/Ideas.md', text: '# Ideas\n\nBack to [[Home]]\n' });
await ipc.invoke('write_text_file', { path: base + '/Projects/Alpha.md', text: '# Alpha\n\nFirst project, see [[Beta]].\n' });
await ipc.invoke('write_text_file', { path: base + '/Projects/Beta.md', text: '# Beta\n\nSecond project. #plan\n' });

const builtins = await until(() => app.builtinHost, 15000);
const pressModal = async (primary) => {
  await until(() => document.querySelector('.modal .modal-button'), 3000);
  const buttons = [...document.querySelectorAll('.modal .modal-button')];
  (primary ? buttons.find((b) => b.classList.contains('is-primary')) : buttons.find((b) => !b.classList.contains('is-primary'))).click();
};

await app.openDesktopWorkspace(base);
await until(() => app.workspace?.root === base, 5000);
await until(() => app.metadata.resolvedLinks['Projects/Alpha.md'] && app.metadata.resolvedLinks['Ideas.md'], 15000);

test('the calendar and the folder browser start by default, the graph only when switched on', async () => {
  await until(() => builtins.runningIds().includes('calendar') && builtins.runningIds().includes('velk.folder-browser'), 5000);
  ok(!builtins.runningIds().includes('graph'), 'graph is off by default');
  ok(app.folderBrowserEnabled(), 'folder browser on');
  ok(app.pluginPlatform.registry.getCommand('calendar:open-today'), 'open-today command');
});

test('the global graph opens with Mod-Shift-g on the small workspace and counts notes and links', async () => {
  // With a document shown the key is Find Previous; here no document is open yet.
  equal(app.doc, null, 'no document open');
  await builtins.setEnabled('graph', true);
  ok(builtins.runningIds().includes('graph'), 'graph running');
  ok(app.pluginPlatform.registry.getCommand('graph:open-global'), 'open-global registered');
  // The simulation worker is a chunk of its own, loaded from the application's asset scheme.
  const RealWorker = window.Worker;
  const workers = [];
  window.Worker = class extends RealWorker {
    constructor(url, options) {
      super(url, options);
      const record = { url: String(url), answers: 0 };
      workers.push(record);
      this.addEventListener('message', () => record.answers++);
    }
  };
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'G', code: 'KeyG', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));
  const status = await until(() => document.querySelector('[data-key="status:graph:global-graph"]'), 3000);
  await until(() => /notes · /.test(status.textContent), 8000);
  equal(status.textContent, '4 notes · 4 links', 'counts');
  window.Worker = RealWorker;
  equal(workers.length, 1, 'one worker');
  ok(workers[0].url.startsWith('app://localhost/assets/'), `worker from the asset scheme: ${workers[0].url}`);
  await until(() => workers[0].answers > 0, 5000);
  ok(document.querySelector('.plugin-view canvas'), 'canvas drawn');
  ok(app.sidebar.element.hidden, 'sidebar hidden while the view is open');
  document.querySelector('.plugin-view-close').click();
  await until(() => !document.querySelector('[data-key="status:graph:global-graph"]'), 3000);
  ok(!app.sidebar.element.hidden, 'sidebar back');
});

test('a day of the calendar panel opens its daily note after the question', async () => {
  Object.assign(app.prefs, { dailyFolder: 'Journal', dailyFormat: 'YYYY-MM-DD', dailyMode: 'document', dailyTemplate: '', inboxWorkspaceId: '', inboxWorkspaceKind: '' });
  app.rightPanel.openPanel('calendar:calendar');
  const grid = await until(() => document.querySelector('.right-panel .cal-grid'), 3000);
  const title = document.querySelector('.right-panel .cal-title').textContent;
  const now = new Date();
  equal(title, `${now.toLocaleString('en', { month: 'long' })} ${now.getFullYear()}`, 'month title');
  const day = [...grid.querySelectorAll('.cal-day:not(.is-outside)')].find((b) => b.querySelector('.cal-num').textContent === '3');
  const path = `Journal/${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-03.md`;
  equal(day.title.split('（')[0], path, 'tooltip is the daily-note path');
  ok(!day.classList.contains('has-note'), 'no note yet');
  day.click();
  await pressModal(true);
  await until(() => app.doc?.location.path === path, 5000);
  ok(await ipc.invoke('stat_file', { path: `${base}/${path}` }), 'note written');
  await until(() => document.querySelector('.right-panel .cal-day.has-note'), 3000);
});

test('the local graph panel draws the open note with its links', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Home.md');
  app.rightPanel.openPanel('graph:graph');
  await until(() => document.querySelectorAll('.right-panel .lg-node').length === 3, 5000);
});

test('a folder opens in the cards view from the tree menu and a card opens its note', async () => {
  const row = () => document.querySelector('.sidebar .tree-row[data-path="Projects"]');
  await until(row, 3000);
  const rect = row().getBoundingClientRect();
  row().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: rect.left + 20, clientY: rect.top + 5 }));
  const item = await until(() => [...document.querySelectorAll('.menu-item')].find((el) => el.querySelector('.menu-item-label')?.textContent === 'Open in browser'), 2000);
  item.click();
  const cards = await until(() => document.querySelectorAll('.plugin-view .fc-card[data-path]').length === 2 && document.querySelectorAll('.plugin-view .fc-card[data-path]'), 5000);
  equal([...cards].map((c) => c.dataset.path), ['Projects/Alpha.md', 'Projects/Beta.md'], 'cards of the folder');
  ok(document.querySelector('.plugin-view .path-breadcrumb'), 'breadcrumb in the toolbar');
  cards[1].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  await until(() => app.doc?.location.path === 'Projects/Beta.md', 5000);
});

test('the status bar\'s path browses a folder while the browser is on', async () => {
  app.prefs.statusbarPath = true;
  app.workbench.update();
  const crumb = await until(() => document.querySelector('.status-path-breadcrumb .breadcrumb-part[data-folder="Projects"]'), 3000);
  ok(crumb.title.endsWith('Click to browse folder · Right-click to reveal in sidebar'), 'title while browsing');
  crumb.click();
  await until(() => document.querySelector('.plugin-view:not([hidden]) .fc-card[data-path="Projects/Alpha.md"]'), 5000);
});

test('the sidebar\'s Cards lens shows the folder as cards in two columns', async () => {
  app.prefs.sidebarSplit = true;
  app.sidebar.setSplitMode(true);
  try {
    app.sidebar.selectTab('files');
    const lens = await until(() => document.querySelector('.file-list .lens-cards'), 3000);
    lens.click();
    await until(() => document.querySelector('.file-list-cards:not([hidden]) .fc-card[data-path]'), 5000);
    document.querySelector('.file-list .lens-list').click();
    await until(() => document.querySelector('.file-list-cards[hidden]'), 3000);
  } finally {
    app.prefs.sidebarSplit = false;
    app.sidebar.setSplitMode(false);
  }
});

test('the tags pane shows a tag\'s notes as cards', async () => {
  app.prefs.sidebarSplit = true;
  app.sidebar.setSplitMode(true);
  try {
    app.sidebar.selectTab('tags');
    const pane = await until(() => document.querySelector('.tags-pane.is-split .tag-row[data-tag="plan"]') && document.querySelector('.tags-pane'), 5000);
    pane.querySelector('.tag-row[data-tag="plan"]').click();
    (await until(() => pane.querySelector('.tag-notes-lens.lens-cards'), 3000)).click();
    await until(() => pane.querySelector('.tag-notes-cards:not([hidden]) .fc-card[data-path="Projects/Beta.md"]'), 5000);
    pane.querySelector('.tag-notes-lens.lens-list').click();
  } finally {
    app.prefs.sidebarSplit = false;
    app.sidebar.setSplitMode(false);
    app.sidebar.selectTab('files');
  }
});

test('switching the folder browser off takes its entries and view away', async () => {
  await builtins.setEnabled('velk.folder-browser', false);
  ok(!app.folderBrowserEnabled(), 'off');
  ok(!document.querySelector('.plugin-view .fc-card'), 'view closed');
  const crumb = await until(() => document.querySelector('.status-path-breadcrumb .breadcrumb-part[data-folder="Projects"]'), 3000);
  ok(crumb.title.endsWith('Reveal in Sidebar'), 'the path reveals instead');
  await builtins.setEnabled('velk.folder-browser', true);
  ok(app.folderBrowserEnabled(), 'on again');
});

test('closing the tab in front closes the graph view shown over a note, not the note behind it', async () => {
  await builtins.setEnabled('graph', true);
  const dir = await window.__VELK_IPC__.invoke('temp_file_dir');
  const path = `${dir}/behind-${Date.now()}.md`;
  await window.__VELK_IPC__.invoke('write_file_bytes', { path, bytes: Array.from(new TextEncoder().encode('a note behind the graph\n')) });
  await app.openDesktopFile(path);
  await until(() => app.doc?.location?.path === path, 5000);
  app.pluginPlatform.registry.executeCommandById('graph:open-global');
  await until(() => document.querySelector('.plugin-view canvas'), 5000);
  app.run('file.close');
  await until(() => !document.querySelector('.plugin-view-tab'), 3000);
  equal(app.doc?.location?.path, path, 'the note behind the view stays open');
  ok(!app.sidebar.element.hidden, 'sidebar back');
});
