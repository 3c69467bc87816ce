// Backlinks, outgoing links, broken links, tags and the word count over a real folder.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/right-panel-' + (await ipc.invoke('process_started_ms'));

await ipc.invoke('make_dir', { path: base + '/sub' });
await ipc.invoke('write_text_file', { path: base + '/Home.md', text: '---\ntags: [work/plan]\n---\n# Home\n\n[[Ideas]] and [[sub/Project]] and [[Nowhere]] #Work/todo\n\n这是一个测试文本内容 one two three\n' });
await ipc.invoke('write_text_file', { path: base + '/Ideas.md', text: '# Ideas\n\nBack to [[Home]]. Also [[Missing Note]] #idea\n' });
await ipc.invoke('write_text_file', { path: base + '/sub/Project.md', text: '# Project\n\nSee [[Home]] and [[Nowhere]] and [[Home]]. [[Project]]\n' });

const rowTexts = (section) => [...document.querySelectorAll(`.right-panel [data-section="${section}"] .rp-item`)].map((r) => r.querySelector('.rp-item-label').textContent);

test('the links panel shows the open note\'s backlinks and outgoing links', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.metadata.resolvedLinks['sub/Project.md'] && app.metadata.resolvedLinks['Ideas.md'], 15000);
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Home.md');
  app.run('view.backlinks');
  await until(() => rowTexts('backlinks').length === 2, 3000);
  equal(rowTexts('backlinks').sort(), ['Ideas', 'Project'], 'backlinks');
  equal(rowTexts('outgoing'), ['Ideas', 'Project', 'Nowhere'], 'outgoing');
  ok(document.querySelector('.right-panel [data-section="outgoing"] .rp-item-unresolved')?.textContent.includes('Nowhere'), 'unresolved marked');
  equal(app.rightPanelHost.backlinks('sub/Project.md').map((r) => r.path), ['Home.md'], 'a self-link is no backlink');
});

test('a link just typed shows in outgoing before the index sees it', async () => {
  const view = app.view;
  view.dispatch({ changes: { from: view.state.doc.length, insert: '\n[[Typed Now]]\n' } });
  view.contentDOM.dispatchEvent(new Event('input', { bubbles: true }));
  await until(() => rowTexts('outgoing').includes('Typed Now'), 3000);
});

test('a backlink opens its source at the link\'s line', async () => {
  const row = [...document.querySelectorAll('.right-panel [data-section="backlinks"] .rp-item')].find((r) => r.dataset.path === 'sub/Project.md');
  row.click();
  await until(() => app.doc?.location.path === 'sub/Project.md', 3000);
  await until(() => app.view.state.doc.lineAt(app.view.state.selection.main.head).number === 3, 3000);
});

test('the broken-link counter and dialog, with Ignore', async () => {
  const counter = document.querySelector('.statusbar-unresolved');
  await until(() => !counter.hidden && counter.title === '2 link targets not found - click to review', 5000);
  counter.click();
  const dialog = await until(() => document.querySelector('.broken-links'), 3000);
  const rows = [...dialog.querySelectorAll('.broken-link-row')];
  equal(rows.map((r) => r.dataset.target), ['Nowhere', 'Missing Note'], 'targets by number of sources');
  equal(rows[0].querySelector('.broken-link-count').textContent, '2 note(s) reference it', 'sources');
  rows[0].querySelector('.broken-link-ignore').click();
  await until(() => counter.title === '1 link target not found - click to review', 3000);
  await until(() => !dialog.querySelector('[data-target="Nowhere"]'), 3000);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
});

test('the tags pane shows the merged tree', async () => {
  app.run('view.tags');
  const pane = await until(() => document.querySelector('.tags-pane .tag-row') && document.querySelector('.tags-pane'), 3000);
  const rows = () => [...pane.querySelectorAll('.tag-row')].map((r) => r.dataset.tag);
  equal(rows(), ['idea', 'work'], 'top level');
  pane.querySelector('[data-tag="work"]').click();
  await until(() => rows().length === 4, 2000);
  equal(rows(), ['idea', 'work', 'work/plan', 'Work/todo'], 'children of work');
});

test('the word count of the open note', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Ideas.md');
  const label = document.querySelector('.statusbar-words');
  await until(() => label.textContent === '8 words', 3000);
});

test('the tags pane lists a selected tag\'s notes beside the tree in two columns', async () => {
  app.prefs.sidebarSplit = true;
  app.sidebar.setSplitMode(true);
  try {
    ok(app.sidebar.splitShown, 'two columns fit the window');
    app.sidebar.selectTab('files');
    app.sidebar.selectTab('tags');
    const pane = await until(() => document.querySelector('.tags-pane.is-split'), 3000);
    equal(pane.querySelector('.tag-notes-body').textContent, 'Select a tag to see notes', 'no tag yet');
    pane.querySelector('.tag-row[data-tag="work"]').click();
    const paths = () => [...pane.querySelectorAll('.tag-note-item')].map((r) => r.dataset.path);
    await until(() => paths().length === 1, 2000);
    equal(paths(), ['Home.md'], 'notes of work and below');
    equal(pane.querySelector('.tag-notes-name').textContent, '#work', 'head');
    // The cards lens mounts the folder browser's cards over the tag's notes.
    await until(() => app.folderBrowserEnabled?.() === true, 10000);
    pane.querySelector('.tag-notes .lens-cards').click();
    await until(() => pane.querySelector('.tag-notes-cards:not([hidden]) .fc-card[data-path="Home.md"]'), 4000);
    pane.querySelector('.tag-notes .lens-list').click();
    equal(app.tagsPane.notes.lens, 'list', 'back to the list');
    pane.querySelector('.tag-note-item').click();
    await until(() => app.doc?.location.path === 'Home.md', 3000);
  } finally {
    app.prefs.sidebarSplit = false;
    app.sidebar.setSplitMode(false);
  }
});

test('the properties overview lists keys and opens a note', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Ideas.md');
  app.run('file.propertiesOverview');
  const dialog = await until(() => document.querySelector('.props-overview-dialog'), 3000);
  equal(dialog.querySelector('.modal-title').textContent, 'Properties overview', 'title');
  const row = dialog.querySelector('.props-overview-row[data-key="tags"]');
  equal(row.querySelector('.props-overview-count').textContent, '1 notes', 'count');
  equal(row.querySelector('.props-overview-type').textContent, 'List', 'type');
  row.querySelector('.props-overview-note').click();
  await until(() => !document.querySelector('.props-overview-dialog') && app.doc?.location.path === 'Home.md', 3000);
});

test('on phones the right sidebar command opens the document info sheet', async () => {
  const wasPhone = app.platform.isPhone;
  const shown = app.rightPanel.visible();
  app.platform.isPhone = true;
  try {
    app.run('view.rightPanel');
    const sheet = await until(() => document.querySelector('.doc-info-sheet'), 3000);
    equal(app.rightPanel.visible(), shown, 'the panel is left alone');
    ok(sheet.textContent.includes('Home'), 'the outline of the open note');
    sheet.querySelector('.doc-info-tab[data-tab="links"]').click();
    ok(sheet.querySelector('.doc-info-link'), 'links');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await until(() => !document.querySelector('.doc-info-sheet'), 2000);
  } finally {
    app.platform.isPhone = wasPhone;
  }
});

test('a link in the open note shows broken once its target is deleted, and whole again when it comes back', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Home.md');
  const link = () => app.view.contentDOM.querySelector('.internal-link[data-href="Ideas"]');
  await until(() => link() && !link().classList.contains('is-unresolved'), 5000);
  const text = await ipc.invoke('read_text_file', { path: base + '/Ideas.md' });
  await ipc.invoke('remove_path', { path: base + '/Ideas.md' });
  await until(() => link()?.classList.contains('is-unresolved'), 10000);
  await ipc.invoke('write_text_file', { path: base + '/Ideas.md', text });
  await until(() => link() && !link().classList.contains('is-unresolved'), 10000);
});
