// Full-text search, the search tab and a workspace-wide replace over a real folder.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/search-' + (await ipc.invoke('process_started_ms'));
const notes = {
  '会议记录.md': '# 周会\n讨论全文搜索的设计。\n搜索结果按文件分组。\n',
  'Design.md': '# Design\r\nThe search panel groups hits by file.\r\nÜber alles.\r\n',
  'sub/Привет.md': 'Привет, мир. Поиск работает.\n',
  'sub/plain.md': '\uFEFFno match here\n',
};
await ipc.invoke('make_dir', { path: base + '/sub' });
for (const [path, text] of Object.entries(notes)) await ipc.invoke('write_text_file', { path: `${base}/${path}`, text });
const readBack = (path) => ipc.invoke('read_text_file', { path: `${base}/${path}` });

test('the index answers Chinese pairs, single characters inside runs, and other scripts', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.searchIndex.size >= 4, 20000);
  const paths = (q) => app.searchIndex.search(q).hits.map((h) => h.path).sort();
  equal(paths('搜索'), ['会议记录.md'], 'pair');
  equal(paths('索'), ['会议记录.md'], 'single character inside a run');
  equal(paths('привет'), ['sub/Привет.md'], 'Cyrillic');
  equal(paths('über'), ['Design.md'], 'Latin with a diacritic');
});

test('edit.searchFiles shows the tab, and a Chinese search lists its hits', async () => {
  app.run('edit.searchFiles');
  const tab = app.searchPanel.tab;
  await until(() => !tab.element.hidden && document.activeElement === tab.input, 3000);
  tab.input.value = '搜索';
  tab.input.dispatchEvent(new Event('input'));
  tab.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  await until(() => tab.groups.length > 0, 5000);
  equal(tab.groups.map((g) => [g.path, g.hits.map((h) => h.line)]), [['会议记录.md', [2, 3]]], 'groups');
  ok(/1 个文件|1 files/.test(tab.summary.textContent), tab.summary.textContent);
});

test('findInFiles uses the native scan, and the page when the native engine refuses the pattern', async () => {
  const all = Object.keys(notes);
  const native = await app.findInFiles(all, { js: /search/gi, native: '(?i)search' });
  equal(native, { engine: 'native', files: [{ path: 'Design.md', count: 1 }] }, 'native');
  const fallback = await app.findInFiles(all, { js: /(?<=the )search/gi, native: '(?<=the )search' });
  equal(fallback, { engine: 'js', files: [{ path: 'Design.md', count: 1 }] }, 'page fallback');
});

test('a replace and its reverse leave every file as it was, an open note included', async () => {
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Design.md');
  await until(() => app.doc?.location.path === 'Design.md', 5000);
  const before = {};
  for (const path of ['Design.md', '会议记录.md', 'sub/plain.md']) before[path] = await readBack(path);
  const plan = (text, from, insert) => {
    const hunks = [];
    for (let i = text.indexOf(from); i >= 0; i = text.indexOf(from, i + from.length)) hunks.push({ from: i, to: i + from.length, insert });
    return hunks;
  };
  // No hash: every note is planned on its current text by replan.
  const edits = Object.keys(before).map((path) => ({ path, hash: null, hunks: [] }));
  const replan = (path, text) => (path === '会议记录.md' ? plan(text, '搜索', '检索') : plan(text, 'e', 'E'));
  const refreshes = [];
  const count = () => refreshes.push(1);
  window.addEventListener('velk:refresh-indexes', count);
  const forward = await app.applyWorkspaceEdits({ workspaceId: app.workspace.id, edits, replan });
  window.removeEventListener('velk:refresh-indexes', count);
  equal(forward.skipped, [], 'skipped');
  equal(refreshes.length, 1, 'one refresh after the batch');
  equal(app.view.state.doc.toString(), app.doc.text, 'editor follows');
  ok(app.doc.text.includes('ThE sEarch'), app.doc.text);
  ok((await readBack('会议记录.md')).includes('全文检索'), 'closed note written');
  ok((await readBack('Design.md')).includes('\r\n'), 'CRLF kept');
  ok((await readBack('sub/plain.md')).startsWith('\uFEFF'), 'byte-order mark kept');
  const back = await app.applyWorkspaceEdits({
    workspaceId: app.workspace.id,
    edits: forward.applied.map((a) => ({ path: a.path, hash: a.afterHash, hunks: a.reverse.map((r) => ({ from: r.from, to: r.to, insert: r.removed })) })),
  });
  equal(back.skipped, [], 'reverse skipped');
  for (const [path, text] of Object.entries(before)) equal(await readBack(path), text, `${path} restored`);
  await ipc.invoke('remove_path', { path: base });
});
